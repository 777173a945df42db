#!/usr/bin/env bash
# Starts the program under a virtual X server of a fixed size, waits for its
# window, takes a screenshot of the screen and checks that it is not blank.
# Given the page captures test as well, runs its captures of the screen there
# too: the rows of a load and of the first Run Query must be on the screen
# behind "Finished!" and once it is answered, with no window manager to repaint
# them, and an edited SQL line must keep its number beside its change mark (it
# keeps its pictures, load-finished-open-xcb.png, load-finished-xcb.png,
# query-edited-xcb.png and query-finished-open-xcb.png, beside its executable).
# Usage: screenshot.sh <program> <png> [<captures test>]. Exit 77 (skipped)
# without the tools.
set -euo pipefail
program=$1
png=$2
captures=${3:-}
for tool in xvfb-run import xwininfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
# The X server, not the offscreen platform the other tests of the run use.
export QT_QPA_PLATFORM=xcb
inner="$work/inner.sh"
cat >"$inner" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
cd "$WORK"
"$WORK/$(basename "$PROGRAM")" &
pid=$!
# A loaded machine and a sanitizer build may take many seconds to show the
# window: wait for it, then retake the screenshot until the window is drawn.
for _ in $(seq 1 300); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Orlenda 1.0.9"'; then break; fi
  kill -0 "$pid" 2>/dev/null || { echo "the program ended before showing its window"; exit 1; }
  sleep 0.2
done
for _ in $(seq 1 60); do
  sleep 1
  import -window root "$PNG"
  [[ $(convert "$PNG" -format '%k' info:) -gt 16 ]] && break
done
kill "$pid"
wait "$pid" || true
INNER
chmod +x "$inner"
WORK=$work PROGRAM=$program PNG=$png \
  xvfb-run -a -s "-screen 0 1280x800x24" "$inner"
# Not blank: the screenshot holds more than a handful of colours.
colours=$(convert "$png" -format '%k' info:)
echo "screenshot $png: $colours colours"
[[ $colours -gt 16 ]]
if [[ -n $captures ]]; then
  xvfb-run -a -s "-screen 0 1280x800x24" \
    "$captures" --gtest_filter='PageCapturesOnTheScreenTest.*'
fi
