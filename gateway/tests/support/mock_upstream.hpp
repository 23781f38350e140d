#pragma once
// The gateway's tests name the shared loopback server by the names they grew up with.
#include "testing/loopback_server.hpp"

namespace gateway::testing {

using MockUpstream = nbtest::LoopbackServer;
using MockReply = nbtest::ScriptedReply;
using nbtest::RecordedRequest;

}  // namespace gateway::testing
