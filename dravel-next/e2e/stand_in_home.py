"""A temporary home for the engine program beside the stand-in DravelUI: the program's folder
(the engine, with DravelUI beside it, where it looks for it), the home and temporary folders, the
environment, where the program keeps its files, and what the stand-in recorded."""
import json
import os
import shutil


class StandInHome:
    def __init__(self, work, engine_binary, fake_ui, node_modules):
        shutil.rmtree(work, ignore_errors=True)
        self.home = os.path.join(work, "home")
        self.tmp = os.path.join(work, "tmp")
        self.app = os.path.join(work, "app")
        for folder in (self.home, self.tmp, self.app):
            os.makedirs(folder)
        self.engine = os.path.join(self.app, "dravel-next")
        try:
            os.link(engine_binary, self.engine)  # the program finds DravelUI beside its own file
        except OSError:
            shutil.copy2(engine_binary, self.engine)
        shutil.copy2(fake_ui, os.path.join(self.app, "DravelUI"))
        os.chmod(os.path.join(self.app, "DravelUI"), 0o755)

        self.record = os.path.join(work, "ui-record.jsonl")
        self.commands = os.path.join(work, "ui-commands.jsonl")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "TMPDIR": self.tmp,
            "LANG": "en_US.UTF-8",
            "NODE_PATH": node_modules,
            "DRAVEL_FAKE_UI_RECORD": self.record,
            "DRAVEL_FAKE_UI_COMMANDS": self.commands,
        }
        self.data_dir = os.path.join(self.home, ".local", "share", "rwn", "Dravel", "data")
        self.database = os.path.join(self.data_dir, "db", "velto_engine.sqlite3")
        self.log_file = os.path.join(self.data_dir, "logs", "velto_engine.log")
        self.config_dir = os.path.join(self.home, ".config", "dravel")
        self.keymap = os.path.join(self.config_dir, "keymap.jsonc")
        self.port_file = os.path.join(self.tmp, "velto_engine.socket_server_port.dv")

    def records(self):
        """What the stand-in DravelUI recorded, one object a line."""
        try:
            with open(self.record) as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def got(self, path, window=None):
        """The requests the stand-in got on `path` (for `window` only, when named)."""
        return [r["got"] for r in self.records() if "got" in r and r["got"].get("path") == path
                and (window is None or r["got"]["data"].get("window") == window)]
