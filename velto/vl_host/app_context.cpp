#include "velto/vl_host/app_context.hpp"

#include <pthread.h>

#include "velto/vl_host/fixture_pages.hpp"

namespace velto::vl_host {

const Asset* AppContext::find(std::string_view path) const {
    auto it = assets.find(path);
    return it == assets.end() ? nullptr : &it->second;
}

AppContext generate_app_context() {
    AppContext context{
        .product_name = "DravelUI",
        .version = "0.10.0",
        .identifier = "com.rwn.dravel-ui",
        // No frames at all: a page command can then only come from our own page's main frame.
        .csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
               "img-src 'self' data:; connect-src 'self'; frame-src 'none'; object-src 'none'; "
               "base-uri 'none'; form-action 'none'",
        .assets = fixture_assets(),
    };
    return context;
}

namespace {
void* run_work(void* arg) {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
}
}  // namespace

bool run_on_large_stack(const std::function<void()>& work) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, run_work, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace velto::vl_host
