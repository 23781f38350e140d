// The account session: the profile a user gives, profile.json's bytes and reader, and the life
// cycle against the fake auth service on the fake clock, with an in-memory credential store.
#include "account/session.hpp"

#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "account/tests/support/fake_auth.hpp"
#include "account/tests/support/memory_store.hpp"
#include "base/fs.hpp"

namespace account {
namespace {

using nbtest::ScriptedReply;

// Wraps the user in a minimal grant so that it is decoded the way a service answer is. The check
// is an EXPECT because ASSERT returns without a value, which does not compile in a function that
// returns one; a failed decode therefore gives an empty User.
User user_of(const std::string& json) {
    auto grant = decode_grant(R"({"access_token":"a","refresh_token":"r","expires_in":1,"user":)" + json + "}");
    EXPECT_TRUE(grant.has_value()) << json;
    return grant ? grant->user : User{};
}

// The name and the handle are found separately. The name comes from the most recent sign-in, then
// falls back through e-mail addresses (the part before the @) to "Signed in"; the handle comes
// from the first "x" identity or not at all. So a profile can be named "z" by the second identity
// and still have no handle.
TEST(ProfileFromUser, Table) {
    struct Case {
        const char* user;
        Profile profile;
    };
    // The handle is trimmed first and then loses its leading @ signs, with no second trim: "
    // @@ada" gives "ada", but "@ ada" gives " ada" with its space. "@@@" leaves nothing and so
    // counts as no handle, although it still serves as the name. In the time comparison a prefix
    // sorts first, so "2026" is older than "2026-01".
    std::vector<Case> cases = {
        {R"({"id":"u"})", {"u", "Signed in", {}, {}}},
        {R"({"id":"u","email":" ada.l@example.org"})", {"u", "ada.l", {}, {}}},
        {R"({"id":"u","email":"no-at-sign "})", {"u", "no-at-sign", {}, {}}},
        {R"({"id":"u","email":"@example.org"})", {"u", "Signed in", {}, {}}},
        {R"({"id":"u","identities":[{"provider":"x","identity_data":{"user_name":" @@ada"}}]})", {"u", "@@ada", "ada", {}}},
        {R"({"id":"u","identities":[{"provider":"x","identity_data":{"user_name":"@ ada"}}]})", {"u", "@ ada", " ada", {}}},
        {R"({"id":"u","identities":[{"provider":"x","identity_data":{"user_name":"@@@"}}]})", {"u", "@@@", {}, {}}},
        {R"({"id":"u","identities":[{"provider":"x","identity_data":{"user_name":"  ","preferred_username":"b"}}]})",
         {"u", "b", "b", {}}},
        // Only the first "x" identity gives the handle.
        {R"({"id":"u","identities":[{"provider":"x","identity_data":{}},{"provider":"x","identity_data":{"user_name":"z"}}]})",
         {"u", "z", {}, {}}},
        // The most recent identity by byte order; a missing time is oldest; ties go to the later one.
        {R"({"id":"u","identities":[
            {"provider":"google","identity_data":{"name":"New","avatar_url":" https://p/1 "},"last_sign_in_at":"2026-02-01"},
            {"provider":"github","identity_data":{"name":"Old"},"last_sign_in_at":"2026-01-31T23"},
            {"provider":"gitlab","identity_data":{"name":"None"}}]})",
         {"u", "New", {}, "https://p/1"}},
        {R"({"id":"u","identities":[
            {"provider":"a","identity_data":{"name":"First"},"last_sign_in_at":"2026"},
            {"provider":"b","identity_data":{"name":"Second"},"last_sign_in_at":"2026"}]})",
         {"u", "Second", {}, {}}},
        {R"({"id":"u","identities":[
            {"provider":"a","identity_data":{"name":"Longer"},"last_sign_in_at":"2026-01"},
            {"provider":"b","identity_data":{"name":"Shorter"},"last_sign_in_at":"2026"}]})",
         {"u", "Longer", {}, {}}},
        {R"({"id":"u","user_metadata":{"full_name":"\u3000Grace\u00a0","picture":"pic"},"email":"g@x"})",
         {"u", "Grace", {}, "pic"}},
        {R"({"id":"u","user_metadata":{"name":5,"email":"meta@x"},"email":"user@x"})", {"u", "meta", {}, {}}},
        {R"({"id":"u","identities":[{"provider":"x","identity_data":{"user_name":"h","email":"idmail@x"}}]})",
         {"u", "h", "h", {}}},
        {R"({"id":"u","identities":[{"provider":"google","identity_data":{"email":"idmail@x"}}],"email":"other@x"})",
         {"u", "idmail", {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        // A value of the wrong type is passed over like a missing one: in the row with "name":5
        // the search moves on to the e-mail in the metadata, which comes before the user's own.
        Profile p = profile_from_user(user_of(c.user));
        EXPECT_EQ(p.user_id, c.profile.user_id);
        EXPECT_EQ(p.name, c.profile.name);
        EXPECT_EQ(p.handle, c.profile.handle);
        EXPECT_EQ(p.avatar_url, c.profile.avatar_url);
    }
}

// The layout is fixed: two spaces of indent, keys in this order, text beyond ASCII written as it
// is and no line break at the end.
TEST(ProfileJson, ExactBytesAndReaderTable) {
    EXPECT_EQ(profile_json({"u-1", "Zoë \"Z\"", "zoe", "https://p/z"}),
              "{\n  \"user_id\": \"u-1\",\n  \"name\": \"Zoë \\\"Z\\\"\",\n  \"handle\": \"zoe\",\n"
              "  \"avatar_url\": \"https://p/z\"\n}");
    // Absent values are written as null instead of being left out; the reader accepts both forms.
    EXPECT_EQ(profile_json({"u", "n", {}, {}}),
              "{\n  \"user_id\": \"u\",\n  \"name\": \"n\",\n  \"handle\": null,\n  \"avatar_url\": null\n}");
    Profile full{"u", "名前", "h", "a"};
    EXPECT_EQ(read_profile_json(profile_json(full)), full);
    struct Case {
        const char* text;
        std::optional<Profile> profile;
    };
    // Unknown keys and surrounding spaces are accepted, and the id and the name are required. A
    // handle of the wrong type makes the whole profile unreadable, not just the handle. A repeated
    // key, text after the object or an empty file also gives no profile.
    std::vector<Case> cases = {
        {R"( {"name":"n","user_id":"u","extra":[1]} )", Profile{"u", "n", {}, {}}},
        {R"({"user_id":"u","name":"n","handle":null})", Profile{"u", "n", {}, {}}},
        {R"({"user_id":"u","name":"n","handle":"h","avatar_url":null})", Profile{"u", "n", "h", {}}},
        {R"({"user_id":"u","handle":"h"})", std::nullopt},
        {R"({"name":"n"})", std::nullopt},
        {R"({"user_id":1,"name":"n"})", std::nullopt},
        {R"({"user_id":"u","name":"n","handle":3})", std::nullopt},
        {R"({"user_id":"u","name":"n","name":"m"})", std::nullopt},
        {R"({"user_id":"u","name":"n"} x)", std::nullopt},
        {R"([])", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_profile_json(c.text), c.profile);
    }
}

// Several sessions can be made over one folder and one credential store, and a second make() plays
// the part of a restart: files and credentials are still there, the memory is empty. The folder
// and its parent do not exist at first, so storing a grant has to create them.
class SessionTest : public ::testing::Test {
protected:
    testing::FakeAuth auth;
    nbtest::TempDir home;
    std::shared_ptr<testing::MemoryStore> store = std::make_shared<testing::MemoryStore>();
    base::FakeClock clock{1'700'000'000'000};
    std::filesystem::path folder = home.path() / "data" / "account";

    std::shared_ptr<AccountSession> make() {
        return std::make_shared<AccountSession>(folder, auth.endpoints(), store, clock);
    }
    // Finds the entry the way the in-memory store files it, so a test can read, plant or remove
    // the credential behind the session's back.
    std::string key() const {
        return testing::MemoryStore::key(auth.endpoints().credential_service, auth.endpoints().credential_account);
    }
    // Signs in as the browser flow would: a grant from the service, stored.
    Profile sign_in(AccountSession& s) {
        base::Json body = base::Json::object();
        body["refresh_token"] = auth.issue_refresh_token();
        auto g = request_token(auth.endpoints(), "refresh_token", body);
        EXPECT_TRUE(g.has_value());
        // The returned profile is the one the session made from the user inside the grant, so
        // set_user() has to be called before this helper.
        return s.store_grant(std::move(*g));
    }
};

TEST_F(SessionTest, StoreThenRestoreInANewSession) {
    auth.set_user(R"({"id":"u-9","identities":[{"provider":"x","identity_data":{"user_name":"@ada","name":"Ada"}}]})");
    auto first = make();
    Profile p = sign_in(*first);
    EXPECT_EQ(p, (Profile{"u-9", "Ada", "ada", {}}));
    EXPECT_EQ(first->current_profile(), p);
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The folder is open to its owner alone and the file below can be read and written by its
    // owner alone. The mask removes the file type bits, which would otherwise make the comparison
    // fail.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder / "profile.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(base::read_file(folder / "profile.json").value(), profile_json(p));
    std::string refresh = store->items.at(key());
    // The refresh token belongs in the credential store and must not leak into the profile file.
    EXPECT_EQ(base::read_file(folder / "profile.json")->find(refresh), std::string::npos);

    auto second = make();
    // The profile comes back from the file and the credential store; the access token is not
    // saved, so the first request for one below has to refresh.
    EXPECT_EQ(second->load_session(), p);
    std::size_t before = auth.token_requests();
    auto token = second->access_token();  // nothing cached after a restart: refreshes at once
    ASSERT_TRUE(token.has_value()) << token.error().text();
    EXPECT_EQ(auth.token_requests(), before + 1);
    // A refresh hands out a new refresh token. If it were not stored, the next start would present
    // the one already used up.
    EXPECT_NE(store->items.at(key()), refresh);  // the rotated token was stored
    EXPECT_EQ(second->access_token().value(), *token);
    EXPECT_EQ(auth.token_requests(), before + 1);
}

TEST_F(SessionTest, ExpiryEdges) {
    // Set before the sign-in because the lifetime is part of the grant: 120 s from now.
    auth.set_expires_in(120);
    auto s = make();
    sign_in(*s);
    std::size_t n = auth.token_requests();
    clock.advance_ms(59'000);  // 61 s left: from the cache
    auto cached = s->access_token();
    EXPECT_EQ(auth.token_requests(), n);
    // 59,000 + 1,000 = 60,000 ms are gone and 60 s remain. That is the edge: a token with 60 s
    // left already counts as stale, one with 61 s does not.
    clock.advance_ms(1'000);  // 60 s left: refreshed
    auto fresh = s->access_token();
    ASSERT_TRUE(fresh.has_value());
    EXPECT_NE(*fresh, *cached);
    EXPECT_EQ(auth.token_requests(), n + 1);

    auth.set_expires_in(0);  // stored as 60 s, so every later call refreshes again
    // Forgets just the cached access token. The refresh token stays, so the next call makes a
    // request instead of failing.
    s->drop_access_token();
    ASSERT_TRUE(s->access_token().has_value());
    EXPECT_EQ(auth.token_requests(), n + 2);
    ASSERT_TRUE(s->access_token().has_value());
    EXPECT_EQ(auth.token_requests(), n + 3);

    // This is the largest 64-bit number of seconds, and turning it into milliseconds would
    // overflow. A wrapped result could lie close to now, and the call made 100 days later would
    // then refresh a second time; both calls together must cost one request.
    auth.set_expires_in(18446744073709551615ull);  // saturates rather than wrapping around
    s->drop_access_token();
    ASSERT_TRUE(s->access_token().has_value());
    clock.advance_ms(100ull * 24 * 3600 * 1000);
    ASSERT_TRUE(s->access_token().has_value());
    EXPECT_EQ(auth.token_requests(), n + 4);
}

TEST_F(SessionTest, RefusedRefreshEndsTheSessionAndNetworkErrorsKeepIt) {
    auto s = make();
    sign_in(*s);
    s->drop_access_token();
    // A server failure says nothing about the credential, so the error is reported while the
    // profile, the stored token and the file all stay.
    auth.script_next(ScriptedReply::json(500, "{}"));
    EXPECT_EQ(s->access_token().error(), AccountError::network("HTTP 500"));
    EXPECT_TRUE(s->current_profile().has_value());
    EXPECT_TRUE(store->items.count(key()));
    EXPECT_TRUE(std::filesystem::exists(folder / "profile.json"));
    ASSERT_TRUE(s->access_token().has_value());  // tried again, and it works

    // An hour later the cached token is stale; without this the next call would be answered from
    // the cache and not meet the 401.
    clock.advance_ms(3'600'000);
    auth.script_next(ScriptedReply::json(401, "{}"));
    EXPECT_EQ(s->access_token().error(), AccountError::not_signed_in());
    // A refused refresh token cannot work again, so the session clears its profile, its credential
    // and its file together. Leaving one behind would let the next start show a user who cannot
    // get a token.
    EXPECT_FALSE(s->current_profile().has_value());
    EXPECT_FALSE(store->items.count(key()));
    EXPECT_FALSE(std::filesystem::exists(folder / "profile.json"));
    std::size_t n = auth.token_requests();
    EXPECT_EQ(s->access_token().error(), AccountError::not_signed_in());
    EXPECT_EQ(auth.token_requests(), n);  // Empty: no request
}

// One session is loaded again and again while a single thing changes between the steps, so their
// order matters. Restoring takes both a readable profile.json and a secret that is not empty.
TEST_F(SessionTest, LoadSessionEdges) {
    auto s = make();
    EXPECT_FALSE(s->load_session());  // nothing at all
    store->items[key()] = "rt";
    // Half a session is not cleaned up: the credential stays even though nothing can be restored
    // from it yet.
    EXPECT_FALSE(s->load_session());  // credential without profile.json: entry stays
    EXPECT_TRUE(store->items.count(key()));

    ASSERT_TRUE(base::create_dirs(folder));
    ASSERT_TRUE(base::write_file(folder / "profile.json", R"({"user_id":"u","name":"n"})"));
    store->items[key()] = "";
    EXPECT_FALSE(s->load_session());  // an empty secret is missing
    EXPECT_FALSE(s->credential_problem());
    store->items.erase(key());
    EXPECT_FALSE(s->load_session());
    EXPECT_FALSE(s->credential_problem());  // "not found" is no problem
    // A store that cannot be read differs from one without an entry: its message is kept as the
    // credential problem, so the user can be told why they appear signed out.
    store->fail_get = "Cannot autolaunch D-Bus without X11 $DISPLAY";
    EXPECT_FALSE(s->load_session());
    EXPECT_EQ(s->credential_problem(), "Cannot autolaunch D-Bus without X11 $DISPLAY");
    // The profile survives the failed read, which lets the same session be restored below once the
    // store answers again.
    EXPECT_TRUE(std::filesystem::exists(folder / "profile.json"));
    store->fail_get.reset();
    store->items[key()] = "rt";
    EXPECT_EQ(s->load_session(), (Profile{"u", "n", {}, {}}));
}

// When the credential cannot be saved the sign-in still counts, but just for this run: the tokens
// live in memory and the failure is kept as text. A new session finds the profile without its
// secret and starts signed out.
TEST_F(SessionTest, StoreFailuresAreKeptAndTheRunGoesOn) {
    store->fail_set = "Cannot create an item in a locked collection";
    auto s = make();
    Profile p = sign_in(*s);
    EXPECT_EQ(s->credential_problem(), "Cannot create an item in a locked collection");
    EXPECT_EQ(s->current_profile(), p);
    EXPECT_TRUE(s->access_token().has_value());
    auto next = make();
    EXPECT_FALSE(next->load_session());  // next start: signed out, profile.json still there
    EXPECT_TRUE(std::filesystem::exists(folder / "profile.json"));
}

TEST_F(SessionTest, SignOutOnAnEmptySessionStillTriesBoth) {
    auto s = make();
    s->sign_out();
    // The removal is attempted although this session never signed in, so an entry left by an
    // earlier run goes too.
    EXPECT_EQ(store->removes, 1);
    sign_in(*s);
    s->sign_out();
    EXPECT_FALSE(store->items.count(key()));
    EXPECT_FALSE(std::filesystem::exists(folder / "profile.json"));
    // A signed-out session answers at once with this error; there is no refresh token left to try.
    EXPECT_EQ(s->access_token().error(), AccountError::not_signed_in());
}

TEST_F(SessionTest, SixteenThreadsOnAStaleSessionMakeOneRequest) {
    auto s = make();
    sign_in(*s);
    // With nothing cached, all sixteen threads find the session stale and want a refresh at about
    // the same time.
    s->drop_access_token();
    std::size_t n = auth.token_requests();
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element and the vector does not move
    // under them.
    std::vector<std::string> tokens(16);
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] { tokens[i] = s->access_token().value_or("failed"); });
    for (auto& t : threads) t.join();
    // One thread makes the request and the others take its result. Separate refreshes would
    // compete over a refresh token that changes with each use.
    EXPECT_EQ(auth.token_requests(), n + 1);
    for (const auto& t : tokens) EXPECT_EQ(t, tokens[0]);
    // Sixteen equal "failed" values would satisfy the comparison above, so success is checked by
    // itself.
    EXPECT_NE(tokens[0], "failed");
}

}  // namespace
}  // namespace account
