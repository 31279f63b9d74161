#include "platform/process_identity.h"

#include <windows.h>

namespace platform {

namespace {

std::uint64_t ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
         time.dwLowDateTime;
}

bool creation_time(HANDLE process, std::uint64_t& result) {
  FILETIME creation, exit, kernel, user;
  if (!::GetProcessTimes(process, &creation, &exit, &kernel, &user))
    return false;
  result = ticks(creation);
  return true;
}

// Puts this process into a job that ends every process in it when its last
// handle closes. That handle is ours alone (it is not inheritable) and
// stays open on purpose: the system closes it when this process ends,
// killed or not, and so ends the programs it started (they join the job
// by being started), which may otherwise still write files under a lock
// whose holder has ended. A process group cannot do this on Windows:
// nothing tells whether one still has members. Done once; true when it
// could be done.
bool end_started_programs_with_us() {
  static const bool done = [] {
    HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (::SetInformationJobObject(job, JobObjectExtendedLimitInformation,
                                  &limits, sizeof limits) &&
        ::AssignProcessToJobObject(job, ::GetCurrentProcess()))
      return true;
    ::CloseHandle(job);
    return false;
  }();
  return done;
}

// True when no process `id` runs; with `creation`, also when `id` names a
// process created at another time than that.
bool ended(std::uint64_t id, const std::uint64_t* creation) {
  // 0 names the system's idle process, which OpenProcess refuses as if
  // there were none.
  if (id == 0 || id > MAXDWORD) return false;
  HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                    static_cast<DWORD>(id));
  // A process that exists but is not ours to open may still run.
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  // A process that has ended lives on while someone holds a handle to it.
  bool result = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  std::uint64_t created = 0;
  if (!result && creation != nullptr && creation_time(process, created))
    result = created != *creation;
  ::CloseHandle(process);
  return result;
}

}  // namespace

bool own_identity(ProcessIdentity& result) {
  result = ProcessIdentity();
  result.process = ::GetCurrentProcessId();
  result.group = result.process;
  result.boot = "-";
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!::GetComputerNameA(name, &size) || size == 0) return false;
  result.host = identity_host(std::string(name, size));
  if (!creation_time(::GetCurrentProcess(), result.start)) return false;
  return end_started_programs_with_us();
}

bool identity_ended(const ProcessIdentity& identity) {
  return ended(identity.process, &identity.start);
}

bool process_ended(std::uint64_t process) { return ended(process, nullptr); }

std::int64_t seconds_since_boot() {
  return static_cast<std::int64_t>(::GetTickCount64() / 1000);
}

}  // namespace platform
