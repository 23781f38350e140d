#include "bees/commands.hpp"

namespace bees {

hive::Result<> cmd_gateway(const Invocation&) { return hive::fail("gateway is not available yet"); }

}  // namespace bees
