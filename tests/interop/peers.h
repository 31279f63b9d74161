// The real programs our tools work beside, found where their packages put
// them, and what it takes to run them in a test: free ports, bounded waits.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace interop {

// Every wait for a peer is bounded by a limit this generous: a peer that
// has not done its part by then never will, and the test fails.
constexpr std::chrono::seconds kPeerLimit(120);

// The program file of `name` in the system's program directories, or ""
// when it is not installed there.
std::string find_peer(const std::string& name);

// `count` different TCP ports on 127.0.0.1 that were free a moment ago.
// Fails the test and returns fewer when the system gives none.
std::vector<int> free_ports(int count);

// Calls `done` until it returns true or `limit` has passed. Returns
// whether it did.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = kPeerLimit);

}  // namespace interop
