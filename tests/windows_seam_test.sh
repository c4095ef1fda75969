#!/usr/bin/env bash
# Every Win32 call that the Windows layer makes on a file, a lock, a thread
# or the console goes through the table of system calls, so that the fault
# tests can make it fail: none is made directly outside system_calls.cc.
# Only the sources are read; nothing is built or run.
# Usage: windows_seam_test.sh SOURCE_DIR
set -u
source_dir=$(cd "$1" && pwd)
source "$(dirname "$0")/check.sh"
windows=$source_dir/src/windows

# The system calls that numra makes, each only through the table.
calls=(
  CreateFileW ReadFile WriteFile FlushFileBuffers CloseHandle DeleteFileW MoveFileExW MoveFileW ReplaceFileW
  CopyFileW SetFileInformationByHandle GetFileInformationByHandle GetFileInformationByHandleEx LockFileEx
  UnlockFileEx GetFileAttributesW GetFileAttributesExW SetFileAttributesW GetFileType
  GetFinalPathNameByHandleW GetFullPathNameW SetEndOfFile SetFilePointerEx GetFileSizeEx CreateDirectoryW
  RemoveDirectoryW FindFirstFileW FindFirstFileExW FindNextFileW FindClose CancelSynchronousIo CreateThread
  WaitForSingleObject GetSecurityInfo SetSecurityInfo GetNamedSecurityInfoW SetNamedSecurityInfoW
  WriteConsoleW
)
# Called directly, and why that is sound.
declare -A allowed=(
  # Names a standard handle of the process; nothing is read or written.
  [GetStdHandle]="no I/O"
  # Installs the console handler once, behind the critical section's
  # interface; a failure only leaves Ctrl-C to end the run as it would.
  [SetConsoleCtrlHandler]="behind the critical section's interface"
  # Tells a console from a file, behind the console output's interface.
  [GetConsoleMode]="behind the console output's interface"
)
# Calls of the Windows API that touch no file, lock or console: memory,
# text, the process's own settings.
not_system=(
  GetLastError LocalFree FormatMessageW MultiByteToWideChar WideCharToMultiByte CommandLineToArgvW
  GetCommandLineW SetErrorMode GetCurrentProcessId GetSecurityDescriptorControl InterlockedCompareExchange
)

# The code of each file as FILE:LINE:TEXT, without comments, string and
# character literals, which may name a call without making it.
code() {
  awk '
    FNR == 1 { block = 0 }
    {
      line = $0; out = ""
      while (line != "") {
        if (block) {
          i = index(line, "*/")
          if (i == 0) { line = ""; break }
          line = substr(line, i + 2); block = 0; continue
        }
        c = substr(line, 1, 1); two = substr(line, 1, 2)
        if (two == "//") break
        if (two == "/*") { block = 1; line = substr(line, 3); continue }
        if (c == "\"" || c == "'\''") {
          j = 2
          while (j <= length(line) && substr(line, j, 1) != c) j += (substr(line, j, 1) == "\\") ? 2 : 1
          out = out c c; line = substr(line, j + 1); continue
        }
        out = out c; line = substr(line, 2)
      }
      print FILENAME ":" FNR ":" out
    }' "$@"
}

# The lines of the code given that call `name`: `name(` or `::name(`, not a
# member such as `calls.name(` or `calls->name(`, nor a longer name.
calling() {
  grep -E "^[^:]*:[0-9]+:(.*[^A-Za-z0-9_.>]|.*[^-]>|)(::)?$1[[:space:]]*\\("
}

# The matcher itself, on lines made for it.
sample=$(mktemp)
trap 'rm -f "$sample"' EXIT
cat >"$sample" <<'EOF'
CloseHandle(file);
  if (x) ::CloseHandle (file);
calls.CloseHandle(file);
calls->CloseHandle(file);
MyCloseHandle(file);
// CloseHandle(file);
/* CloseHandle(file);
   CloseHandle(file); */ CloseHandle(later);
message("CloseHandle(file)");
a > CloseHandle(b);
EOF
check "the matcher finds calls and only calls" \
  "$(code "$sample" | calling CloseHandle | cut -d: -f2 | tr '\n' ' ')" "1 2 8 10 "

# The sources of the Windows layer that are not tests and not the seam.
mapfile -t sources < <(find "$windows" -maxdepth 1 \( -name '*.cc' -o -name '*.h' \) ! -name '*_test.cc' \
  ! -name system_calls.cc | sort)
check "the Windows layer's sources are found" "$((${#sources[@]} >= 20))" 1
# The seam makes each call of the list that numra makes: a call found
# there proves that the matcher finds real calls.
check "the seam is found calling CreateFileW" \
  "$(code "$windows/system_calls.cc" | calling CreateFileW | wc -l | tr -d ' ')" 1

for name in "${calls[@]}"; do
  found=$(code "${sources[@]}" | calling "$name" | sed "s|^$source_dir/||" | cut -d: -f1,2)
  check "$name is called only through the table of system calls" "$found" ""
done

# Every CamelCase call in the layer, the seam included, is in one of the
# lists above or is a type of numra's own, so that a new system call is
# not missed.
listed=" ${calls[*]} ${!allowed[*]} ${not_system[*]} "
mapfile -t called < <(code "${sources[@]}" "$windows/system_calls.cc" | cut -d: -f3- |
  grep -oE '(^|[^A-Za-z0-9_.>]|[^-]>)(::)?[A-Z][a-z][A-Za-z0-9]*[[:space:]]*\(' |
  sed -E 's/^[^A-Z]*//; s/[[:space:]]*\($//' | sort -u)
check "calls are found across the layer" "$((${#called[@]} >= 20))" 1
for name in "${called[@]}"; do
  [[ $listed == *" $name "* ]] && continue
  grep -rqE "(class|struct)[[:space:]]+$name\\b" "$source_dir/src" && continue
  check "$name, called in src/windows, is in the test's lists" "unlisted" "listed"
done

summary
