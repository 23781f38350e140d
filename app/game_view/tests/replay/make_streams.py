#!/usr/bin/env python3
"""Makes the Game View's replay streams from hook payloads run through the real `bees hook`.

    python3 app/game_view/tests/replay/make_streams.py --bees build/asan/bin/bees

Each stream is a JSONL file of {"frame": n, "trace": {...}} lines, the trace line the hook wrote,
and {"frame": n, "usage": {...}} lines, the token usage of one assistant message. Paths are under
/replay/project and the transcript is /replay/transcript.jsonl; the replay fixture moves them to
its temporary folder and stamps each trace with its fake clock.
"""
import argparse
import json
import os
import subprocess
import tempfile

ROOT = "/replay/project"
TRANSCRIPT = "/replay/transcript.jsonl"
FPS = 60


def payload(tool, tool_input, n, agent=None):
    p = {
        "session_id": "replay",
        "transcript_path": TRANSCRIPT,
        "cwd": ROOT,
        "hook_event_name": "PreToolUse",
        "tool_name": tool,
        "tool_input": tool_input,
        "tool_use_id": "toolu_%04d" % n,
    }
    if agent:
        p["agent_id"], p["agent_type"] = agent
    return p


STEADY_CALLS = [
    ("Read", {"file_path": ROOT + "/src/main.cpp"}),
    ("Grep", {"pattern": "frame_step"}),
    ("Edit", {"file_path": ROOT + "/src/main.cpp", "old_string": "a", "new_string": "b"}),
    ("Glob", {"pattern": "**/*.hpp"}),
    ("Bash", {"command": "cmake --build build"}),
    ("Write", {"file_path": ROOT + "/docs/notes.md", "content": "x"}),
    ("Task", {"description": "look around", "prompt": "p"}),
    ("mcp__files__read_file", {"path": "README.md"}),
    ("Read", {"file_path": ROOT + "/src/main.cpp"}),
    ("Read", {"file_path": ROOT + "/src/view.cpp"}),
]
AGENTS = [None, ("a1b2c3d4e5", "Explore"), None, ("f6e5d4c3b2", "Plan")]


def steady():
    events, n = [], 0
    for second in range(24):
        tool, tool_input = STEADY_CALLS[second % len(STEADY_CALLS)]
        agent = AGENTS[second % len(AGENTS)]
        events.append((second * FPS, payload(tool, tool_input, n, agent)))
        n += 1
        if second % 3 == 2:
            events.append((second * FPS + 20, {"usage": {"input_tokens": 100, "output_tokens": 40 + 10 * second}}))
    return events


def burst():
    # 300 calls in 2 s: five a frame for 60 frames, a few tools over a few files.
    events = []
    tools = [("Read", "file_path"), ("Grep", "pattern"), ("Read", "file_path"), ("Edit", "file_path"), ("Bash", "command")]
    for n in range(300):
        tool, key = tools[n % len(tools)]
        value = ROOT + "/src/f%d.cpp" % (n % 7) if key == "file_path" else "q%d" % (n % 4)
        if tool == "Bash":
            value = "ls src/%d" % (n % 3)
        events.append((n * 120 // 300, payload(tool, {key: value}, n)))
    events.append((61, {"usage": {"input_tokens": 1000, "output_tokens": 900}}))
    return events


def idle():
    # Three calls, a long gap, then one more.
    return [
        (0, payload("Read", {"file_path": ROOT + "/a.txt"}, 0)),
        (30, payload("Edit", {"file_path": ROOT + "/a.txt"}, 1)),
        (40, {"usage": {"input_tokens": 10, "output_tokens": 25}}),
        (60, payload("Bash", {"command": "make test"}, 2)),
        (900, payload("Read", {"file_path": ROOT + "/b.txt"}, 3)),
    ]


MCP_SERVERS = ["files", "github", "browser", "db", "search", "slack"]
MCP_ACTIONS = ["read_file", "list_dir", "create_issue", "get_pull", "navigate", "click",
               "query", "describe", "find", "post_message"]
PLAIN_TOOLS = ["Read", "Grep", "Edit", "Glob", "Bash", "Write", "Task", "WebFetch", "TodoWrite", "NotebookEdit"]


def many_tools():
    # 60 distinct tools, 50 of them MCP: each called once a sixth of a second apart, then every
    # third one again, with token reports between.
    tools = PLAIN_TOOLS + ["mcp__%s__%s" % (MCP_SERVERS[i % 6], MCP_ACTIONS[i // 6]) for i in range(50)]
    events, n = [], 0
    for i, tool in enumerate(tools + tools[::3]):
        path = ROOT + "/src/m%d.cpp" % (i % 23)
        tool_input = {"command": "make m%d" % i} if tool == "Bash" else {"pattern": "m%d" % i} if tool in ("Grep", "Glob") else {"file_path": path}
        events.append((i * 10, payload(tool, tool_input, n)))
        n += 1
        if i % 8 == 7:
            events.append((i * 10 + 5, {"usage": {"input_tokens": 200, "output_tokens": 30 + 7 * i}}))
    return events


def run(bees, events, out_path):
    with tempfile.TemporaryDirectory() as hive:
        env = dict(os.environ, BEES_HIVE=hive, BEES_HOME=os.path.join(hive, "home"))
        trace = os.path.join(hive, "trace.jsonl")
        lines = []
        for frame, item in events:
            if "usage" in item:
                lines.append({"frame": frame, "usage": item["usage"]})
                continue
            before = os.path.getsize(trace) if os.path.exists(trace) else 0
            subprocess.run([bees, "hook", "--cli", "claude"], input=json.dumps(item).encode(), env=env, check=True)
            with open(trace, "rb") as f:
                f.seek(before)
                for line in f.read().decode().splitlines():
                    lines.append({"frame": frame, "trace": json.loads(line)})
        with open(out_path, "w") as f:
            for line in lines:
                f.write(json.dumps(line, separators=(",", ":")) + "\n")


STREAMS = {"steady": steady, "burst": burst, "idle": idle, "many-tools": many_tools}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bees", required=True)
    ap.add_argument("names", nargs="*", help="streams to make (default: all)")
    args = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    for name in args.names or STREAMS:
        run(args.bees, STREAMS[name](), os.path.join(here, name + ".jsonl"))


if __name__ == "__main__":
    main()
