#!/bin/bash
# Stands in for `claude -p` in flight tests. Records how it was started under
# $FAKE_CLAUDE_DIR/runs and behaves as $FAKE_CLAUDE_DIR/modes/<bee> says (words, any order):
#   nocommit | nocommit-once | fail | garbage | exit=N | sleep=S | signal=N | hang | slow | gateway | traces=N
# (gateway: asks the endpoint it was given for /health and one message, with curl; traces=N: N
# tool calls, each a line of its log and a record in $BEES_HIVE/trace.jsonl as its hook would write)
d="$FAKE_CLAUDE_DIR"
name=$(basename "$PWD")
name=${name#bee-}
mkdir -p "$d/runs" "$d/running"
n=$(( $(cat "$d/runs/$name.count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$d/runs/$name.count"
r="$d/runs/$name.$n"
printf '%s\0' "$@" > "$r.args"
pwd > "$r.cwd"
env -0 > "$r.env"
echo $$ > "$r.pid"
fdl=$(for f in /proc/$$/fd/*; do echo "${f##*/} $(readlink "$f")"; done)
echo "$fdl" > "$r.fds"
mode=" $(cat "$d/modes/$name" 2>/dev/null) "

touch "$d/running/$name"
ls -1 "$d/running" | wc -l >> "$d/concurrency"

case "$mode" in *" hang "*) exec sleep 60 ;; esac
case "$mode" in *" slow "*) sleep 0.3 ;; esac
for w in $mode; do
  case "$w" in sleep=*) sleep "${w#sleep=}" ;; esac
done

printf '{"type":"system","subtype":"init","session_id":"s-%s","model":"%s"}\n' "$name" "$ANTHROPIC_MODEL"
case "$mode" in
  *" gateway "*)
    curl -s --noproxy "*" -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $ANTHROPIC_AUTH_TOKEN" \
      "$ANTHROPIC_BASE_URL/health" > "$r.health"
    curl -s --noproxy "*" -H "Authorization: Bearer $ANTHROPIC_AUTH_TOKEN" -H 'content-type: application/json' \
      -d '{"model":"claude-sonnet","max_tokens":64,"messages":[{"role":"user","content":"hi"}]}' \
      "$ANTHROPIC_BASE_URL/v1/messages" > "$r.reply" ;;
esac
case "$mode" in *" garbage "*) echo "this is not json"; echo "error: something broke" >&2 ;; esac
printf '{"type":"assistant","message":{"content":[{"type":"text","text":"Working on %s"},{"type":"tool_use","name":"Edit","input":{"file_path":"%s/src/deep/%s.txt"}}]}}\n' "$name" "$PWD" "$name"
for w in $mode; do
  case "$w" in
    traces=*)
      # One printf per record: a single write, so bees appending at once never interleave a line.
      for ((i = 1; i <= ${w#traces=}; i++)); do
        us=${EPOCHREALTIME/./}
        printf '{"at":%s,"cli":"claude","tool":"Edit","path":"%s/src/f%d.txt","cwd":"%s"}\n' \
          "${us:0:-3}" "$PWD" "$i" "$PWD" >> "$BEES_HIVE/trace.jsonl"
        printf '{"type":"assistant","message":{"content":[{"type":"tool_use","name":"Edit","input":{"file_path":"%s/src/f%d.txt"}}]}}\n' "$PWD" "$i"
      done ;;
  esac
done

commit=1
case "$mode" in *" nocommit "*) commit=0 ;; esac
case "$mode" in *" nocommit-once "*) [ "$n" = 1 ] && commit=0 ;; esac
echo "work of $name, run $n" > "bee_$name.txt"
if [ "$commit" = 1 ]; then
  git add "bee_$name.txt" && git commit -q -m "bee $name run $n" >/dev/null
fi

rm -f "$d/running/$name"
for w in $mode; do
  case "$w" in signal=*) kill -"${w#signal=}" $$ ;; esac
done
case "$mode" in
  *" fail "*)
    printf '{"type":"result","subtype":"error_during_execution","is_error":true,"num_turns":2,"duration_ms":1500,"usage":{"input_tokens":10,"output_tokens":5}}\n'
    exit 1 ;;
esac
printf '{"type":"result","subtype":"success","is_error":false,"num_turns":3,"duration_ms":4200,"usage":{"input_tokens":1200,"cache_read_input_tokens":30000,"output_tokens":77},"result":"did the work of %s"}\n' "$name"
for w in $mode; do
  case "$w" in exit=*) exit "${w#exit=}" ;; esac
done
exit 0
