// The table of refused calls behind recordio/platform_calls.h, in the fault variant of the
// library only. It makes no system call itself: the platform file asks it before each call.
// roadtrk-export reads its inputs on a thread of their own while its main thread writes: the
// table takes one call at a time, so that the calls of each kind are counted and logged whole.
#include <array>
#include <map>
#include <mutex>

#include "recordio/platform_calls.h"

namespace roadtrk::platform::faults {
namespace {

constexpr std::array<const char*, kCallKinds> kCallNames = {
    "open",        "read",      "write",       "close",
    "status",      "truncate",  "seek",        "currentDirectory",
    "fullName",    "sync",      "rename",      "remove",
    "permissions", "writeBack", "terminalSize"};

struct Table {
  std::mutex lock;
  std::vector<Fault> faults;
  std::array<std::uint32_t, kCallKinds> made{};  // calls of each kind so far
  std::vector<CallRecord> calls;
  std::map<std::intptr_t, std::string> names;
  void (*listener)(const CallRecord&) = nullptr;
};

// Built on first use: the standard streams are named before the run starts, from static
// constructors of a test as well.
Table& table() {
  static Table t;
  return t;
}

std::size_t index(Call call) {
  return static_cast<std::size_t>(call);
}

// Set by the decision of a call to stop after, and taken once the call is made, in the thread
// that makes it: the reading thread's calls come between the writing thread's.
thread_local bool tStopAfter = false;

// Called with the table locked.
int decide(Table& t, Call call, std::string file, std::size_t* size) {
  const std::uint32_t nth = ++t.made[index(call)];
  CallRecord record{call, std::move(file), size != nullptr ? *size : 0, 0, false};
  for (const Fault& f : t.faults) {
    if (f.call != call || f.nth != nth) continue;
    if (f.stopAfter) {
      tStopAfter = true;
    } else if (f.shortTransfer) {
      if (size != nullptr && *size > 1) {
        *size = *size / 2;
        record.shortened = true;
      }
    } else {
      record.refusedWith = f.error;
    }
  }
  int refusal = record.refusedWith;
  t.calls.push_back(std::move(record));
  if (t.listener != nullptr) t.listener(t.calls.back());
  return refusal;
}

}  // namespace

const char* callName(Call call) {
  return kCallNames[index(call)];
}

bool callNamed(const std::string& name, Call& call) {
  for (std::size_t i = 0; i < kCallKinds; ++i) {
    if (name == kCallNames[i]) {
      call = static_cast<Call>(i);
      return true;
    }
  }
  return false;
}

void addFault(const Fault& fault) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.faults.push_back(fault);
}

void clearFaults() {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.faults.clear();
}

void nameHandle(std::intptr_t handle, const std::string& name) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.names[handle] = name;
}

const std::vector<CallRecord>& calls() {
  return table().calls;
}

void reportEachCall(void (*listener)(const CallRecord&)) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.listener = listener;
}

int before(Call call, std::intptr_t handle, std::size_t* size) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto named = t.names.find(handle);
  return decide(t, call, named != t.names.end() ? named->second : "?", size);
}

int beforeNamed(Call call, const char* name) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  return decide(t, call, name != nullptr ? name : "", nullptr);
}

void opened(std::intptr_t handle, const char* name) {
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.names[handle] = name;
}

void closing(std::intptr_t handle) {
  // The system gives the number to the next file it opens.
  Table& t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.names.erase(handle);
}

bool stopsAfterCall() {
  const bool stop = tStopAfter;
  tStopAfter = false;
  return stop;
}

}  // namespace roadtrk::platform::faults
