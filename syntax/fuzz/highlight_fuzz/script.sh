#!/bin/bash
# copy the logs
for f in *.log; do
  echo "copying $f"
  cp "$f" /tmp/ || exit 1
done
cat <<EOF
$HOME $(date)
EOF
