// A file's extended attributes and access control list, carried over to the
// file that replaces it.
#ifndef NUMRA_POSIX_ATTRIBUTES_H_
#define NUMRA_POSIX_ATTRIBUTES_H_

namespace numra {

/// Copies the extended attributes and the access ACL of `from` to `to`.
/// Attributes that may not be set (say, security ones without privilege)
/// are skipped. False when the ACL could not be carried over, so that `to`
/// might grant someone more, or less, than `from` did; errno is then kept.
bool copyAttributes(int from, int to);

/// True where the ACL holds the permission bits (NFSv4 ACLs, on FreeBSD):
/// a chmod there may drop the ACL's other entries, so the mode is set
/// before the ACL is copied, and not after.
bool aclCarriesMode(int fd);

}  // namespace numra

#endif  // NUMRA_POSIX_ATTRIBUTES_H_
