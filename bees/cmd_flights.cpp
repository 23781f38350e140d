#include "bees/commands.hpp"

namespace bees {

hive::Result<> cmd_fly(const Invocation&) { return hive::fail("fly is not available yet"); }
hive::Result<> cmd_swarm(const Invocation&) { return hive::fail("swarm is not available yet"); }
hive::Result<> cmd_merge(const Invocation&) { return hive::fail("merge is not available yet"); }
hive::Result<> cmd_drop(const Invocation&) { return hive::fail("drop is not available yet"); }
hive::Result<> cmd_status(const Invocation&) { return hive::fail("status is not available yet"); }

}  // namespace bees
