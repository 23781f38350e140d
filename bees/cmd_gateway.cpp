#include "bees/commands.hpp"

#include "gateway/route.hpp"
#include "gateway/server.hpp"
#include "hive/config.hpp"
#include "hive/paths.hpp"

namespace bees {

base::Result<> cmd_gateway(const Invocation& inv) {
    hive::Config config = NB_TRY(hive::read_config());
    std::string id = inv.args.empty() ? config.active : inv.args.front();
    const hive::Provider* provider = config.find(id);
    if (!provider) return base::fail("no provider `{}` in config.json", id);
    // Serves until the gateway goes idle and ends the process; returns only when it cannot start.
    return gateway::serve_gateway(hive::gateway_dir(), gateway::route_from_provider(*provider), id);
}

}  // namespace bees
