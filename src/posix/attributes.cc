#include "posix/attributes.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "posix/errors.h"
#include "posix/system_calls.h"

#if defined(__FreeBSD__)
#include <sys/types.h>
#include <sys/extattr.h>
#endif
#if defined(__APPLE__) || defined(__FreeBSD__)
#include <sys/acl.h>
#endif

namespace numra {

namespace {

#ifdef __FreeBSD__
// Whether the file system of `fd` keeps NFSv4 ACLs.
bool hasNfs4Acls(int fd) {
#ifdef _PC_ACL_NFS4
  return fpathconf(fd, _PC_ACL_NFS4) > 0;
#else
  (void)fd;
  return false;
#endif
}
#endif

#if defined(__linux__) || defined(__APPLE__)

#ifdef __linux__
// Where Linux keeps a file's POSIX ACL.
const char kAccessAcl[] = "system.posix_acl_access";
#endif

// The names of `fd`'s attributes, NUL-separated; false with errno on error.
bool names(int fd, std::vector<char>& list) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const ssize_t size = systemCalls().flistxattr(fd, nullptr, 0);
    if (size < 0) return false;
    list.resize(static_cast<size_t>(size));
    if (size == 0) return true;
    const ssize_t got = systemCalls().flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
  return false;
}

bool copyExtendedAttributes(int from, int to) {
  std::vector<char> list;
  if (!names(from, list)) {
    // A file system without attributes has none to lose.
    return notSupported(errno);
  }
  bool aclCopied = true;
  bool hadAcl = false;
  const SystemCalls& calls = systemCalls();
  std::vector<char> value;
  for (size_t at = 0; at < list.size();) {
    const char* name = list.data() + at;
    at += std::strlen(name) + 1;
#ifdef __linux__
    const bool isAcl = std::strcmp(name, kAccessAcl) == 0;
#else
    const bool isAcl = false;
#endif
    hadAcl = hadAcl || isAcl;
    const ssize_t size = calls.fgetxattr(from, name, nullptr, 0);
    bool copied = false;
    if (size >= 0) {
      value.resize(static_cast<size_t>(size) + 1);
      const ssize_t got = calls.fgetxattr(from, name, value.data(), value.size());
      copied = got >= 0 && calls.fsetxattr(to, name, value.data(), static_cast<size_t>(got)) == 0;
    }
    if (isAcl && !copied) aclCopied = false;
  }
#ifdef __linux__
  // An ACL inherited from the directory must not widen what the old
  // header allowed.
  if (!hadAcl && calls.fgetxattr(to, kAccessAcl, nullptr, 0) >= 0 &&
      calls.fremovexattr(to, kAccessAcl) != 0) {
    aclCopied = false;
  }
#endif
  return aclCopied;
}

#elif defined(__FreeBSD__)

bool copyExtendedAttributes(int from, int to) {
  // Only the user namespace is open to an unprivileged process; the
  // system one is tried and skipped where it is not.
  for (const int space : {EXTATTR_NAMESPACE_USER, EXTATTR_NAMESPACE_SYSTEM}) {
    const ssize_t size = extattr_list_fd(from, space, nullptr, 0);
    if (size <= 0) continue;
    std::vector<char> list(static_cast<size_t>(size));
    const ssize_t got = extattr_list_fd(from, space, list.data(), list.size());
    if (got <= 0) continue;
    // Each name is one length byte and that many characters.
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      const size_t length = static_cast<unsigned char>(list[at]);
      const std::string name(list.data() + at + 1, length);
      at += length + 1;
      const ssize_t valueSize = extattr_get_fd(from, space, name.c_str(), nullptr, 0);
      if (valueSize < 0) continue;
      std::vector<char> value(static_cast<size_t>(valueSize) + 1);
      const ssize_t read = extattr_get_fd(from, space, name.c_str(), value.data(), value.size());
      if (read >= 0) extattr_set_fd(to, space, name.c_str(), value.data(), static_cast<size_t>(read));
    }
  }
  return true;
}

#else

bool copyExtendedAttributes(int, int) { return true; }

#endif

#if defined(__APPLE__)
bool copyAcl(int from, int to) {
  acl_t acl = acl_get_fd_np(from, ACL_TYPE_EXTENDED);
  if (acl == nullptr) {
    return errno == ENOENT || errno == EINVAL || notSupported(errno);
  }
  const bool copied = acl_set_fd_np(to, acl, ACL_TYPE_EXTENDED) == 0;
  acl_free(acl);
  return copied;
}
#elif defined(__FreeBSD__)
bool copyAcl(int from, int to) {
  // ZFS (and UFS with nfsv4acls) keeps NFSv4 ACLs, for which a request for
  // the POSIX.1e access ACL fails with EINVAL, as if there were none.
  const bool nfs4 = hasNfs4Acls(from);
  const acl_type_t type = nfs4 ? ACL_TYPE_NFS4 : ACL_TYPE_ACCESS;
  acl_t acl = acl_get_fd_np(from, type);
  if (acl == nullptr) {
    // Every file there has an NFSv4 ACL: one that cannot be read cannot
    // be carried over.
    if (nfs4) return false;
    return errno == ENOENT || errno == EINVAL || notSupported(errno);
  }
  const bool copied = acl_set_fd_np(to, acl, type) == 0;
  acl_free(acl);
  return copied;
}
#else
bool copyAcl(int, int) { return true; }
#endif

}  // namespace

bool aclCarriesMode(int fd) {
#ifdef __FreeBSD__
  return hasNfs4Acls(fd);
#else
  (void)fd;
  return false;
#endif
}

bool copyAttributes(int from, int to) {
  const bool extended = copyExtendedAttributes(from, to);
  return copyAcl(from, to) && extended;
}

}  // namespace numra
