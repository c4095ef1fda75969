#!/usr/bin/env bash
# Every system call in the POSIX layer goes through the table in
# system_calls.cc, so that the fault tests can make any of them fail: a
# direct call anywhere else in src/posix/ (tests aside) fails this test,
# which names it.
# Usage: posix_seam_test.sh SOURCE_DIR
set -u
source_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/check.sh"

# The system functions that numra calls, or might come to call, on any of
# the systems it builds for.
functions=(
  open openat creat read pread write pwrite close fsync fdatasync
  rename renameat renameat2 renamex_np renameatx_np unlink unlinkat link linkat symlink
  readlink readlinkat mkdir mkdirat rmdir
  stat lstat fstat fstatat statfs fstatfs faccessat access
  flock fcntl lseek ftruncate truncate fchmod fchmodat chmod fchown fchownat chown
  dup dup2 dup3 fpathconf pathconf syncfs sync
  flistxattr fgetxattr fsetxattr fremovexattr listxattr getxattr setxattr removexattr
  llistxattr lgetxattr lsetxattr lremovexattr
  extattr_list_fd extattr_get_fd extattr_set_fd extattr_delete_fd
  acl_get_fd acl_set_fd acl_get_fd_np acl_set_fd_np acl_free acl_get_file acl_set_file
  timer_create timer_settime timer_delete setitimer alarm
  sigaction signal sigprocmask pthread_sigmask sigpending sigsuspend raise kill
  getdents getdents64 opendir fdopendir readdir closedir
  syscall nanosleep usleep poll select
  geteuid getuid getpid
)

# Direct calls that stay, each with its reason, as "file:function:line
# text" (the line without its indentation).
allowed=(
  # A handler may call only async-signal-safe functions, and must not
  # depend on a table that a test may be replacing just then.
  "critical_section.cc:unlinkat:if (slot.armed) unlinkat(slot.directory, slot.name, 0);"
  "critical_section.cc:write:const ssize_t written = write(2, reportLine->data(), reportLine->size());"
  "critical_section.cc:sigaction:sigaction(signal, &action, nullptr);"
  "critical_section.cc:raise:raise(signal);"
  # Neither call can fail, so there is no fault to make.
  "paths.cc:geteuid:return !shared || status.st_uid == geteuid() || status.st_uid == parent.st_uid;"
  "copy_file.cc:geteuid:const uid_t user = geteuid();"
  "lock_wait.h:getpid:inline unsigned processSeed() { return static_cast<unsigned>(getpid()); }"
  # FreeBSD's and macOS's own attribute and ACL calls, which this table
  # does not cover yet.
  "attributes.cc:fpathconf:return fpathconf(fd, _PC_ACL_NFS4) > 0;"
  "attributes.cc:extattr_list_fd:const ssize_t size = extattr_list_fd(from, space, nullptr, 0);"
  "attributes.cc:extattr_list_fd:const ssize_t got = extattr_list_fd(from, space, list.data(), list.size());"
  "attributes.cc:extattr_get_fd:const ssize_t valueSize = extattr_get_fd(from, space, name.c_str(), nullptr, 0);"
  "attributes.cc:extattr_get_fd:const ssize_t read = extattr_get_fd(from, space, name.c_str(), value.data(), value.size());"
  "attributes.cc:extattr_set_fd:if (read >= 0) extattr_set_fd(to, space, name.c_str(), value.data(), static_cast<size_t>(read));"
  "attributes.cc:acl_get_fd_np:acl_t acl = acl_get_fd_np(from, ACL_TYPE_EXTENDED);"
  "attributes.cc:acl_set_fd_np:const bool copied = acl_set_fd_np(to, acl, ACL_TYPE_EXTENDED) == 0;"
  "attributes.cc:acl_get_fd_np:acl_t acl = acl_get_fd_np(from, type);"
  "attributes.cc:acl_set_fd_np:const bool copied = acl_set_fd_np(to, acl, type) == 0;"
  "attributes.cc:acl_free:acl_free(acl);"
)

# The code alone: comments, string and character literals blanked, so that
# each line keeps its number.
code_of() {
  awk '
    BEGIN { block = 0 }
    {
      out = ""; i = 1; n = length($0)
      while (i <= n) {
        c = substr($0, i, 1); d = substr($0, i, 2)
        if (block) {
          if (d == "*/") { block = 0; i += 2 } else i++
          continue
        }
        if (d == "//") break
        if (d == "/*") { block = 1; i += 2; continue }
        if (c == "\"" || c == "\047") {
          q = c; out = out c; i++
          while (i <= n && substr($0, i, 1) != q) {
            if (substr($0, i, 1) == "\\") i++
            i++
          }
          out = out q; i++
          continue
        }
        out = out c; i++
      }
      print out
    }' "${1:--}"
}

# A call: the name, maybe with "::" before it, then "(", but not a member
# (".name(", "->name(", "Type::name(") and not a declaration ("int name(").
names=$(IFS='|'; echo "${functions[*]}")
call="(^|[^A-Za-z0-9_.>:])(::)?($names)[[:space:]]*\\("
declaration="([A-Za-z0-9_]>?|[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*)[[:space:]]+($names)[[:space:]]*\\("
keyword_before="(^|[^A-Za-z0-9_])(return|else|do|throw|case)[[:space:]]+($names)[[:space:]]*\\("

declare -A used=()
is_allowed() {
  local entry
  for entry in "${allowed[@]}"; do
    if [ "$entry" = "$1" ]; then
      used[$entry]=1
      return 0
    fi
  done
  return 1
}

files=()
for file in "$source_dir"/src/posix/*.cc "$source_dir"/src/posix/*.h; do
  case $(basename "$file") in
    system_calls.cc | *_test.cc) ;;
    *) files+=("$file") ;;
  esac
done
check "the POSIX sources are found" "$((${#files[@]} >= 10))" 1

direct=""
for file in "${files[@]}"; do
  name=$(basename "$file")
  original=$(cat "$file")
  number=0
  while IFS= read -r line; do
    number=$((number + 1))
    rest=$line
    while [[ $rest =~ $call ]]; do
      function=${BASH_REMATCH[3]}
      match=${BASH_REMATCH[0]}
      before=${rest%%"$match"*}
      rest=${rest#*"$match"}
      # "int close()" declares a member; "return close(fd)" calls.
      context="$before$match"
      if [[ $context =~ $declaration$ ]] && ! [[ $context =~ $keyword_before$ ]]; then
        continue
      fi
      text=$(sed -n "${number}p" <<<"$original" | sed 's/^[[:space:]]*//')
      if is_allowed "$name:$function:$text"; then
        continue
      fi
      direct+="  $name:$number: $function: $text"$'\n'
    done
  # A here-string, not a process substitution: no /dev/fd, which a chroot
  # without /proc lacks.
  done <<<"$(code_of "$file")"
done
check "no direct system call outside system_calls.cc" "$direct" ""
# An exception that no longer matches anything would hide nothing, but it
# says the list is out of date.
check "every allowed exception is still a call in the sources" "${#used[@]}" "$(printf '%s\n' "${allowed[@]}" | sort -u | wc -l)"

# The matcher itself, on lines made for it.
probe() {
  local rest=$1 found=""
  while [[ $rest =~ $call ]]; do
    local match=${BASH_REMATCH[0]} function=${BASH_REMATCH[3]}
    local before=${rest%%"$match"*}
    rest=${rest#*"$match"}
    if [[ "$before$match" =~ $declaration$ ]] && ! [[ "$before$match" =~ $keyword_before$ ]]; then
      continue
    fi
    found+="$function "
  done
  echo "$found"
}
check "a plain call is found" "$(probe 'if (close(fd) != 0) return;')" "close "
check "a call with :: is found" "$(probe '  ::openat(directory, name, flags, mode);')" "openat "
check "a call after return is found" "$(probe 'return lstat(path, &status) == 0;')" "lstat "
check "a member call is not" "$(probe 'calls.openat(d, n, f, m); file->close(); x.close();')" ""
check "a qualified name is not" "$(probe 'HeaderFile::close();')" ""
check "a declaration is not" "$(probe 'int close() override; std::vector<char> link(size);')" ""
check "a comparison is a call" "$(probe 'if (x > read(fd, b, n)) {}')" "read "
check "a longer name is not" "$(probe 'closeUnchecked(fd); reopen(x);')" ""
comment=$(code_of <<<'x = 1;  /* or */ // then close(fd)')
check "a comment is not" "$(probe "$comment")" ""
string=$(code_of <<<'say("open(\"", '\''('\'');')
check "a string is not" "$(probe "$string")" ""
check "two calls on a line are both found" "$(probe 'fsync(fd) && close(fd);')" "fsync close "

summary
