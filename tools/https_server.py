"""A threading HTTPS server for loopback test and demo sites.

Wrapping the listening socket would run each TLS handshake inside accept(), on
the one thread that serves every connection: a client that connects and then
sends nothing (a browser's spare connection, say) would stall that thread, and
with it every later request. Here each connection shakes hands on its own
request thread, with a time limit."""

import http.server
import ssl

HANDSHAKE_SECONDS = 30


class HttpsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, context):
        self.tls = context
        super().__init__(address, handler)

    def finish_request(self, request, client_address):
        request.settimeout(HANDSHAKE_SECONDS)
        try:
            secure = self.tls.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return  # a client that refused our certificate or went away
        try:
            secure.settimeout(None)
            super().finish_request(secure, client_address)
        finally:
            secure.close()


def context_for(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context
