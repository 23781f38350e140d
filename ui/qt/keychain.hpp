#pragma once
// The desktop's credential store on Linux: the Secret Service through QtKeychain, insecure
// fallback off (nothing is ever written to a file instead). Calls block until their job ends; a
// locked keyring may raise the desktop's unlock prompt, so calls belong on background threads,
// never the UI thread. Every job of the process runs on one thread kept for the purpose, each
// with a local event loop: QtKeychain's job queue belongs to the thread that first used it and
// hears of each finished job through a queued signal, which crashes once a job made on another
// thread is gone, and stalls for good once the queue's thread has ended.
// A QCoreApplication (or QGuiApplication) must exist.
#include "platform/credentials.hpp"

namespace ui::qt {

class KeychainStore final : public platform::CredentialStore {
public:
    platform::CredentialResult<std::string> get(std::string_view service, std::string_view account) override;
    platform::CredentialResult<void> set(std::string_view service, std::string_view account,
                                         std::string_view secret) override;
    platform::CredentialResult<void> remove(std::string_view service, std::string_view account) override;
};

}  // namespace ui::qt
