// Preloaded by the run command when there is no display: Qt's VNC platform listens on every
// address and has no option to choose one, so a bind to "any address" is turned into a bind
// to the loopback address, and the window can be reached from this machine only.
#include <cstring>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

using BindFunction = int (*)(int, const sockaddr*, socklen_t);

BindFunction realBind() {
    static auto function = reinterpret_cast<BindFunction>(dlsym(RTLD_NEXT, "bind"));
    return function;
}

} // namespace

extern "C" int bind(int socket, const sockaddr* address, socklen_t length) {
    if (address != nullptr && address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in local{};
        std::memcpy(&local, address, sizeof local);
        if (local.sin_addr.s_addr == htonl(INADDR_ANY)) {
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return realBind()(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        }
    }
    if (address != nullptr && address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 local{};
        std::memcpy(&local, address, sizeof local);
        if (IN6_IS_ADDR_UNSPECIFIED(&local.sin6_addr)) {
            // A dual-stack socket bound to ::ffff:127.0.0.1 takes IPv4 loopback connections.
            const unsigned char mapped[16] = {0, 0, 0,    0,    0,   0, 0, 0,
                                              0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
            std::memcpy(&local.sin6_addr, mapped, sizeof mapped);
            return realBind()(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
        }
    }
    return realBind()(socket, address, length);
}
