#pragma once
// config.json: the model providers worker bees fly on, the active one, the swarm's parallel
// flights and the turn limit. API keys never go here (see keys.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace hive {

// The request format a provider speaks.
enum class Wire { Anthropic, OpenaiChat, OpenaiResponses };

// "anthropic", "openai_chat", "openai_responses".
std::string_view wire_name(Wire wire);
// Exactly one of the three texts; nothing else.
std::optional<Wire> parse_wire(std::string_view text);

struct Provider {
    std::string id;
    std::string name;
    Wire wire = Wire::Anthropic;
    std::string base_url;
    std::string model;
    std::optional<std::string> small_model;
    bool preset = false;
    std::optional<std::string> effort;
    std::optional<std::uint64_t> max_output;

    friend bool operator==(const Provider&, const Provider&) = default;
};

struct Config {
    std::string active = "deepseek";
    std::vector<Provider> providers;
    std::uint32_t max_turns = 80;
    std::uint64_t parallel = 8;
    // Older single-provider form; folded into the "deepseek" provider by load_config.
    std::optional<std::string> base_url;
    std::optional<std::string> model;

    // The first provider with this id.
    const Provider* find(std::string_view id) const;

    friend bool operator==(const Config&, const Config&) = default;
};

// The eleven built-in providers, in their fixed order.
std::vector<Provider> provider_presets();

// Reads config.json afresh: the defaults when there is none; an error naming the file and the
// reason ("cannot read <path>: `max_turns` must be ...") when it exists but cannot be read or is
// no valid configuration. The result lists every built-in id, and `active` names a listed
// provider. Every command that acts on the configuration reads it this way.
base::Result<Config> read_config();

// read_config for `bees key`, which stores a key under the file's `active`: a file whose value is
// no JSON object (a positional array too) is refused with the error of a garbage file, so a key
// never lands under the default provider in place of the one the file meant.
base::Result<Config> read_config_object();

// For views that must show something: like read_config, but a file that cannot be used gives
// the defaults.
Config load_config();

// The loading rules applied to the file's text (nullopt: no file); invalid text gives the defaults.
Config config_from_text(const std::optional<std::string>& text);
// The same, with the reason when the text is no valid configuration.
base::Result<Config> config_from_file_text(std::string_view text);

// The file's form: two-space indentation, no line feed at the end, no top-level base_url/model.
std::string config_to_text(const Config& config);

// Writes config.json through config.json.tmp, fsync and a rename. Refuses (with read_config's
// error) to replace a config.json that exists but cannot be read.
base::Result<> write_config(const Config& config);

}  // namespace hive
