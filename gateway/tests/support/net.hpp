#pragma once
// The shared raw loopback clients, under the gateway tests' own namespace.
#include "testing/net.hpp"

namespace gateway::testing {

using nbtest::connect_loopback;
using nbtest::dechunk;
using nbtest::exchange;
using nbtest::exchange_open;
using nbtest::HttpReply;
using nbtest::parse_reply;
using nbtest::read_until;
using nbtest::read_until_close;
using nbtest::send_bytes;

}  // namespace gateway::testing
