// libcurl, loaded on first use. `bees hook` runs before every tool call of every agent and never
// touches the network; linking libcurl and its TLS and Kerberos stack directly would make each
// start several times slower than the rest of the program. These forwarders, linked into the
// program itself, let the linker drop libcurl (--as-needed); the first call dlopens it. A curl
// function missing here is simply bound to libcurl the ordinary way.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

#include "base/verify.hpp"

namespace {

void* resolve(const char* name) {
    static void* lib = [] {
        void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        NB_VERIFY(h, "bees: cannot load libcurl: {}", dlerror());
        return h;
    }();
    void* fn = dlsym(lib, name);
    NB_VERIFY(fn, "bees: libcurl has no {}", name);
    return fn;
}

// Options take one argument: a long, a pointer or a curl_off_t, each passed in one 64-bit slot.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*));

}  // namespace

#define NB_FORWARD(ret, name, params, args)                                        \
    extern "C" ret name params {                                                   \
        static const auto fn = reinterpret_cast<decltype(&name)>(resolve(#name));  \
        return fn args;                                                            \
    }

#define NB_FORWARD_OPT(ret, name, handle_t, option_t)                              \
    extern "C" ret name(handle_t h, option_t option, ...) {                        \
        static const auto fn = reinterpret_cast<decltype(&name)>(resolve(#name));  \
        va_list ap;                                                                \
        va_start(ap, option);                                                      \
        void* arg = va_arg(ap, void*);                                             \
        va_end(ap);                                                                \
        return fn(h, option, arg);                                                 \
    }

NB_FORWARD(CURLcode, curl_global_init, (long flags), (flags))
NB_FORWARD(void, curl_global_cleanup, (void), ())
NB_FORWARD(char*, curl_version, (void), ())
NB_FORWARD(void, curl_free, (void* p), (p))

NB_FORWARD(CURL*, curl_easy_init, (void), ())
NB_FORWARD(void, curl_easy_cleanup, (CURL * h), (h))
NB_FORWARD(void, curl_easy_reset, (CURL * h), (h))
NB_FORWARD(CURL*, curl_easy_duphandle, (CURL * h), (h))
NB_FORWARD(CURLcode, curl_easy_perform, (CURL * h), (h))
NB_FORWARD(CURLcode, curl_easy_pause, (CURL * h, int bitmask), (h, bitmask))
NB_FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code))
NB_FORWARD_OPT(CURLcode, curl_easy_setopt, CURL*, CURLoption)
NB_FORWARD_OPT(CURLcode, curl_easy_getinfo, CURL*, CURLINFO)

NB_FORWARD(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* s), (list, s))
NB_FORWARD(void, curl_slist_free_all, (struct curl_slist * list), (list))

NB_FORWARD(CURLSH*, curl_share_init, (void), ())
NB_FORWARD(CURLSHcode, curl_share_cleanup, (CURLSH * h), (h))
NB_FORWARD(const char*, curl_share_strerror, (CURLSHcode code), (code))
NB_FORWARD_OPT(CURLSHcode, curl_share_setopt, CURLSH*, CURLSHoption)

NB_FORWARD(CURLM*, curl_multi_init, (void), ())
NB_FORWARD(CURLMcode, curl_multi_cleanup, (CURLM * m), (m))
NB_FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* h), (m, h))
NB_FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* h), (m, h))
NB_FORWARD(CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running))
NB_FORWARD(CURLMcode, curl_multi_poll,
           (CURLM * m, struct curl_waitfd extra[], unsigned int n, int timeout_ms, int* ret),
           (m, extra, n, timeout_ms, ret))
NB_FORWARD(CURLMcode, curl_multi_wait,
           (CURLM * m, struct curl_waitfd extra[], unsigned int n, int timeout_ms, int* ret),
           (m, extra, n, timeout_ms, ret))
NB_FORWARD(CURLMcode, curl_multi_wakeup, (CURLM * m), (m))
NB_FORWARD(CURLMsg*, curl_multi_info_read, (CURLM * m, int* queued), (m, queued))
NB_FORWARD(const char*, curl_multi_strerror, (CURLMcode code), (code))
NB_FORWARD_OPT(CURLMcode, curl_multi_setopt, CURLM*, CURLMoption)

NB_FORWARD(CURLU*, curl_url, (void), ())
NB_FORWARD(void, curl_url_cleanup, (CURLU * u), (u))
NB_FORWARD(CURLU*, curl_url_dup, (CURLU * u), (u))
NB_FORWARD(CURLUcode, curl_url_get, (CURLU * u, CURLUPart what, char** part, unsigned int flags),
           (u, what, part, flags))
NB_FORWARD(CURLUcode, curl_url_set, (CURLU * u, CURLUPart what, const char* part, unsigned int flags),
           (u, what, part, flags))
