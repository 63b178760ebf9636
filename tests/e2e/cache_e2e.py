"""game.exe's chunk cache across runs: a second run beside the first run's cache/chunk takes every
chunk from the disk and asks the content server for none, and a cache file cut short, as a crash
in the middle of writing it leaves it, is downloaded once more and written again whole."""

import shutil
import tempfile
import unittest
from pathlib import Path

import harness
from live_game import LiveGame, play_alone, sessions_opened

SPAWN_CHUNKS = [(-1, 0, 1), (0, 0, 0), (0, 0, 1), (1, 0, 0), (1, 0, 1)]
CHUNK_HEADER_BYTES = 22


def clear_cache():
    if harness.CHUNK_CACHE_DIR.exists():
        shutil.rmtree(harness.CHUNK_CACHE_DIR)


def cache_name(chunk) -> str:
    return "_".join(str(c) for c in chunk) + ".chunk"


def chunk_path(chunk) -> str:
    return "/chunk/" + "_".join(str(c) for c in chunk)


class ChunkCacheE2ETest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.first_cache = None
        if harness.game_missing_reason() is None:
            cls.first_run, cls.first_gets = cls.play_until_loaded(clear_cache)
            files = harness.CHUNK_CACHE_DIR.iterdir() if harness.CHUNK_CACHE_DIR.exists() else []
            cls.first_cache = {f.name: f.read_bytes() for f in files}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        harness.require_game(self)

    @classmethod
    def play_until_loaded(cls, prepare_cache):
        """Runs until every spawn chunk is loaded, ended with Escape held, on the cache that
        prepare_cache() lays out: the run (its `loaded` tells whether every chunk was, its
        `sessions` how many clients the server saw) and the chunk paths the server was asked
        for. A run that another game.exe joined is played again."""
        return play_alone(lambda: cls.play_once(prepare_cache))

    @classmethod
    def play_once(cls, prepare_cache):
        prepare_cache()
        record = Path(cls.tmp.name) / "record.jsonl"
        wanted = [f"chunk loaded ({','.join(map(str, c))})" for c in SPAWN_CHUNKS]
        with harness.start_world_server(record) as server, LiveGame(clear_cache=False) as game:
            loaded = game.wait_for_lines(wanted)
            if loaded:
                game.window().key_down("Escape")
                game.wait_for_exit()
            run = game.stop()
            gets = [r["path"] for r in server.records("http") if r["path"].startswith("/chunk/")]
            run.sessions = sessions_opened(server)
        run.loaded = loaded
        return (run, gets), run.sessions

    def restore_first_cache(self, cut_to_bytes):
        """The first run's cache files, some cut short to the given lengths."""
        clear_cache()
        harness.CHUNK_CACHE_DIR.mkdir(parents=True)
        for name, body in self.first_cache.items():
            (harness.CHUNK_CACHE_DIR / name).write_bytes(body[:cut_to_bytes.get(name, len(body))])

    def assert_played_and_quit(self, run):
        self.assertEqual(run.sessions, 1, "another game.exe joined the test's world server")
        self.assertTrue(run.loaded, run.log)
        self.assertEqual(run.exit_code, 0, run.log)
        self.assertEqual(run.log_lines()[-1], "client shutdown", run.log)
        self.assertFalse([l for l in run.log_lines() if l.startswith(("chunk", "error"))
                          and not l.startswith("chunk loaded")], run.log)

    def test_first_run_downloads_and_caches_every_chunk(self):
        self.assert_played_and_quit(self.first_run)
        self.assertEqual(sorted(self.first_gets), sorted(chunk_path(c) for c in SPAWN_CHUNKS))
        self.assertEqual(sorted(self.first_cache), sorted(cache_name(c) for c in SPAWN_CHUNKS))

    def test_second_run_takes_every_chunk_from_the_cache(self):
        run, gets = self.play_until_loaded(lambda: self.restore_first_cache({}))
        self.assert_played_and_quit(run)
        self.assertEqual(gets, [], "chunks downloaded although the cache holds them")

    def test_cut_short_cache_files_are_downloaded_once_and_rewritten_whole(self):
        first = self.first_cache
        cut_to_bytes = {  # where a crash in the middle of the write could have left each file
            cache_name((0, 0, 0)): len(first[cache_name((0, 0, 0))]) - 1,  # the last byte
            cache_name((1, 0, 0)): CHUNK_HEADER_BYTES // 2,                 # inside the header
            cache_name((0, 0, 1)): 0,                                       # created, not written
        }
        run, gets = self.play_until_loaded(lambda: self.restore_first_cache(cut_to_bytes))
        self.assert_played_and_quit(run)
        cut_chunks = [c for c in SPAWN_CHUNKS if cache_name(c) in cut_to_bytes]
        self.assertEqual(sorted(gets), sorted(chunk_path(c) for c in cut_chunks))
        for name, body in first.items():
            with self.subTest(name):
                self.assertEqual((harness.CHUNK_CACHE_DIR / name).read_bytes(), body)


if __name__ == "__main__":
    unittest.main()
