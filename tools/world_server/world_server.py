#!/usr/bin/python3
"""World server: the game server (TCP and UDP) and the content server (HTTP) with a demo world.

Prints one line "listening tcp=N udp=N http=N" once all three are open, then serves until
--stop-after seconds have passed or SIGINT/SIGTERM arrives.
"""

import argparse
import asyncio
import math
import os
import signal
import sys

if __package__ in (None, ""):
    # Run as a script: make the package importable from the repository root.
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

from tools.world_server import demo_world, faults, signing  # noqa: E402
from tools.world_server.content_server import (INDEX_PATH, SIGNATURE_PATH,  # noqa: E402
                                               ContentServer)
from tools.world_server.game_server import GameServer, ServerConfig  # noqa: E402
from tools.world_server.recorder import Recorder  # noqa: E402


def parse_args(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--tcp-port", type=int, default=27500,
                        help="game server TCP port (default 27500; 0 picks a free port)")
    parser.add_argument("--udp-port", type=int, default=27501,
                        help="game server UDP port (default 27501; 0 picks a free port)")
    parser.add_argument("--http-port", type=int, default=8080,
                        help="content server HTTP port (default 8080; 0 picks a free port)")
    parser.add_argument("--content-host", default=None,
                        help="host named in the welcome's content URL (default: the address "
                             "the client reached the game server on)")
    parser.add_argument("--player-name", default="kest",
                        help="player name a hello must carry (default kest)")
    parser.add_argument("--access-phrase", default=None,
                        help="access phrase a hello must carry (default: the development "
                             "phrase); prefer --access-phrase-file, since a command line is "
                             "visible to other users")
    parser.add_argument("--access-phrase-file", default=None,
                        help="file whose first line is the access phrase")
    parser.add_argument("--signing-key", default=signing.DEV_KEY_PATH,
                        help="Ed25519 key file that signs the content index (default: the "
                             "development key)")
    parser.add_argument("--record", default=None, metavar="PATH",
                        help="append a JSON-lines record of what the server receives to PATH")
    parser.add_argument("--spawn", type=spawn_position, default=demo_world.SPAWN_POSITION,
                        metavar="X,Y,Z",
                        help="where players spawn, in world units (default: the demo world's "
                             "spawn point, %s)" % ",".join(map(str, demo_world.SPAWN_POSITION)))
    parser.add_argument("--fault", action="append", default=[], choices=faults.ALL,
                        help="fault scenario to play (may be repeated)")
    parser.add_argument("--stop-after", type=float, default=None, metavar="SECONDS",
                        help="stop by itself after this many seconds")
    return parser.parse_args(argv)


def spawn_position(text: str):
    """X,Y,Z in world units: three finite numbers."""
    try:
        values = tuple(float(part) for part in text.split(","))
    except ValueError:
        values = ()
    if len(values) != 3 or not all(math.isfinite(v) for v in values):
        raise argparse.ArgumentTypeError(f"not three finite numbers X,Y,Z: {text!r}")
    return values


def access_phrase(args) -> bytes:
    if args.access_phrase_file:
        with open(args.access_phrase_file, "rb") as phrase_file:
            return phrase_file.readline().rstrip(b"\r\n")
    if args.access_phrase is not None:
        return args.access_phrase.encode("utf-8")
    return b"dev-access-phrase1"


def build_content_bodies(signing_key_path: str, fault_set):
    content = demo_world.build_demo_content()
    key = signing.load_signing_key(signing_key_path)
    bodies = dict(content.bodies)
    bodies[INDEX_PATH] = content.index_body
    signature = signing.sign(key, content.index_body)
    bodies, signature = faults.apply_content_faults(bodies, signature, fault_set)
    bodies[SIGNATURE_PATH] = signature
    return content, bodies


async def serve(args) -> int:
    fault_set = set(args.fault)
    recorder = Recorder(args.record)
    content, bodies = build_content_bodies(args.signing_key, fault_set)
    http = ContentServer(args.host, args.http_port, bodies, recorder)
    http.start()
    config = ServerConfig(host=args.host, tcp_port=args.tcp_port, udp_port=args.udp_port,
                          http_port=http.port, content_host=args.content_host,
                          player_name=args.player_name.encode("utf-8"),
                          access_phrase=access_phrase(args), faults=fault_set,
                          spawn_position=args.spawn)
    game = GameServer(config, content.chunk_digests, content.avatar_prefab_hash, recorder)
    await game.start()
    recorder.write("listening", tcp=game.tcp_port, udp=game.udp_port, http=http.port,
                   faults=sorted(fault_set))
    print(f"listening tcp={game.tcp_port} udp={game.udp_port} http={http.port}", flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(signum, stop.set)
    try:
        await asyncio.wait_for(stop.wait(), args.stop_after)
    except asyncio.TimeoutError:
        pass
    await game.stop()
    http.stop()
    recorder.write("stopped")
    recorder.close()
    return 0


def main(argv=None) -> int:
    args = parse_args(sys.argv[1:] if argv is None else argv)
    try:
        return asyncio.run(serve(args))
    except OSError as error:
        print(f"world_server: {error}", file=sys.stderr, flush=True)
        return 2


if __name__ == "__main__":
    sys.exit(main())
