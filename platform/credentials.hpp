#pragma once
// The desktop's secret store, seen through one small interface: get, set or remove one secret
// named by a service and an account. The desktop program supplies the real store (the Secret
// Service, in the Qt host); cores take it through this interface and never see Qt.
#include <expected>
#include <string>
#include <string_view>

namespace platform {

struct CredentialError {
    enum class Kind { NotFound, Failed } kind = Kind::Failed;
    std::string message;  // the store's own words
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The secret, NotFound when no entry exists, or Failed with the store's message.
    virtual CredentialResult<std::string> get(std::string_view service, std::string_view account) = 0;
    virtual CredentialResult<void> set(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // Removing a missing entry gives NotFound.
    virtual CredentialResult<void> remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace platform
