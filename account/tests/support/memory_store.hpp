/*
 * Keeps secrets in a map under a key built from service and account, and answers get, set and
 * remove under one mutex. Each call first looks at its own failure text: when that is set, it
 * returns a Failed error with the text and leaves the map as it was. The map, the failure texts
 * and the remove count are public.
 */
#pragma once
// An in-memory credential store whose get, set or remove can be made to fail.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/credentials.hpp"

namespace account::testing {

class MemoryStore : public platform::CredentialStore {
public:
    platform::CredentialResult<std::string> get(std::string_view service, std::string_view account) override {
        std::lock_guard g(m);
        if (fail_get) return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::Failed, *fail_get});
        auto it = items.find(key(service, account));
        if (it == items.end()) return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::NotFound, "not found"});
        return it->second;
    }
    platform::CredentialResult<void> set(std::string_view service, std::string_view account, std::string_view secret) override {
        std::lock_guard g(m);
        if (fail_set) return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::Failed, *fail_set});
        items[key(service, account)] = std::string(secret);
        return {};
    }
    platform::CredentialResult<void> remove(std::string_view service, std::string_view account) override {
        std::lock_guard g(m);
        // Counts calls, not deletions: a call that is made to fail or finds nothing is counted
        // too.
        removes++;
        if (fail_remove) return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::Failed, *fail_remove});
        if (!items.erase(key(service, account)))
            return std::unexpected(platform::CredentialError{platform::CredentialError::Kind::NotFound, "not found"});
        return {};
    }
    // The line feed keeps pairs apart: "ab" with "c" gives another key than "a" with "bc".
    static std::string key(std::string_view s, std::string_view a) { return std::string(s) + "\n" + std::string(a); }

    std::mutex m;
    std::map<std::string, std::string> items;
    std::optional<std::string> fail_get, fail_set, fail_remove;
    int removes = 0;
};

}  // namespace account::testing
