#!/usr/bin/env python3
"""A TLS front for the tests' loopback HTTP servers, as a site's TLS terminator would be.

    tls_front.py CONTROL_PORT CERT:BACKEND_PORT[:MODE]...

For every CERT:BACKEND_PORT it listens on 127.0.0.1 at a port the system picks, offers the
certificate CERT.pem of this folder (with server.key) to each client, and once the handshake
is done passes the bytes both ways between the client and 127.0.0.1:BACKEND_PORT, each side's
end passed on to the other: its close_notify, and the connection's end soon after, without
waiting for the client's (as web servers do). MODE "tls12" offers TLS 1.2 alone, "no-tickets"
TLS 1.3 without session tickets after the handshake. It connects to 127.0.0.1:CONTROL_PORT, writes the listening ports
there as one line ("ports P1 P2 ...\\n") and ends when that connection ends (its test has
gone), or after an hour at the latest.
"""
import asyncio
import os
import socket
import ssl
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LIFETIME_S = 3600
HANDSHAKE_TIMEOUT_S = 30
SHUTDOWN_TIMEOUT_S = 0.2


async def pump(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError, ssl.SSLError):
        pass
    finally:
        try:
            writer.close()
        except (ConnectionError, OSError, RuntimeError):
            pass


def serve(backend_port):
    async def client(reader, writer):
        try:
            back_reader, back_writer = await asyncio.open_connection("127.0.0.1", backend_port)
        except OSError:
            writer.close()
            return
        await asyncio.gather(pump(reader, back_writer), pump(back_reader, writer))

    return client


async def main():
    control_port = int(sys.argv[1])
    servers = []
    for listener in sys.argv[2:]:
        cert, backend, mode = (listener + ":").split(":")[:3]
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(HERE, cert + ".pem"), os.path.join(HERE, "server.key"))
        if mode == "tls12":
            context.maximum_version = ssl.TLSVersion.TLSv1_2
        elif mode == "no-tickets":
            context.num_tickets = 0
        servers.append(await asyncio.start_server(
            serve(int(backend)), "127.0.0.1", 0, ssl=context,
            ssl_handshake_timeout=HANDSHAKE_TIMEOUT_S, ssl_shutdown_timeout=SHUTDOWN_TIMEOUT_S))
    ports = [s.sockets[0].getsockname()[1] for s in servers]
    control_reader, control_writer = await asyncio.open_connection("127.0.0.1", control_port)
    control_writer.write(("ports " + " ".join(map(str, ports)) + "\n").encode())
    await control_writer.drain()
    try:
        await asyncio.wait_for(control_reader.read(), LIFETIME_S)
    except asyncio.TimeoutError:
        pass


if __name__ == "__main__":
    asyncio.run(main())
