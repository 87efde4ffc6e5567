// Asks the Wayland compositor for an activation token, as a desktop's launcher does before it
// starts a program, and prints it: what the launcher hands the program in XDG_ACTIVATION_TOKEN.
//   examora-activation-token [APP_ID]
#include "xdg-activation-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The state the listeners share: the bound activation global, the issued token, and whether the
// done event has arrived.
struct Activation
{
    xdg_activation_v1* manager = nullptr;
    std::string token;
    bool done = false;
};

void Announced(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t /*version*/)
{
    // Only the activation global is bound, at version 1; every other announced global is ignored.
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
        static_cast<Activation*>(data)->manager = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}

// An empty handler, because the listener struct needs a function for each event.
void Withdrawn(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/)
{
}

// The token text is valid only during the event, so it is copied into a std::string.
void Issued(void* data, xdg_activation_token_v1* /*token*/, const char* token)
{
    auto* activation = static_cast<Activation*>(data);
    activation->token = token;
    activation->done = true;
}

const wl_registry_listener kRegistry = {Announced, Withdrawn};
const xdg_activation_token_v1_listener kToken = {Issued};

} // namespace

int main(int argc, char** argv)
{
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fputs("no Wayland display\n", stderr);
        return 1;
    }
    Activation activation;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &activation);
    // One roundtrip delivers the globals announced so far, so manager is set by now if the
    // compositor offers the interface.
    wl_display_roundtrip(display);
    if (activation.manager == nullptr) {
        std::fputs("the compositor offers no xdg_activation_v1\n", stderr);
        wl_display_disconnect(display);
        return 1;
    }
    xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(activation.manager);
    xdg_activation_token_v1_add_listener(token, &kToken, &activation);
    // The app id is optional; without an argument, the token is requested without one.
    if (argc > 1) {
        xdg_activation_token_v1_set_app_id(token, argv[1]);
    }
    xdg_activation_token_v1_commit(token);
    // Dispatches until the done event or a connection error. After an error, done stays false and
    // the program reports that no token was issued.
    while (!activation.done && wl_display_dispatch(display) != -1) { }
    // The protocol objects are destroyed before the connection they belong to is closed.
    xdg_activation_token_v1_destroy(token);
    xdg_activation_v1_destroy(activation.manager);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!activation.done) {
        std::fputs("the compositor issued no token\n", stderr);
        return 1;
    }
    std::printf("%s\n", activation.token.c_str());
    return 0;
}
