#!/usr/bin/env bash
# The wheel as a Python user meets it: installed with pip into a fresh
# virtual environment (no system packages, so no numpy either) on a machine
# where the source tree is out of reach, it writes and reads a file with no
# environment variable set, through the library inside the wheel, and says
# its version and license.
#
#   wheel_test.sh KITS-DIR SOURCE-DIR VERSION
#
# The source tree (and with it every build of the library in it) is hidden
# under an empty folder in a mount namespace of the test's own where the
# machine allows one; elsewhere the run still starts away from the tree with
# an empty environment, and the check of where the library was loaded from
# holds either way.
set -euo pipefail

kits=$1 source=$2 version=$3
wheel=$(find "$kits" -maxdepth 1 -name "orvek-$version-*.whl" | head -n 1)
if [ -z "$wheel" ]; then
    echo "wheel_test.sh: no wheel of $version in $kits (scripts/kits.sh makes it)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$wheel" "$work/"
"${ORVEK_PYTHON:-/usr/bin/python3}" -m venv "$work/env"
"$work/env/bin/pip" install --no-index --no-deps --quiet "$work/$(basename "$wheel")"

cat >"$work/check.py" <<'EOF'
import importlib.metadata
import os
import sys

import orvek

environment, version = sys.argv[1], sys.argv[2]
assert orvek.__file__.startswith(environment), f"orvek imported from {orvek.__file__}"
with orvek.open("wheel.log", "w") as log:
    for i in range(1000):
        log.write_frame(i * 1_000_000, 1, 0x100 + i % 8, bytes([i % 256, 2, 3]))
    log.comments["from"] = "wheel"
with orvek.open("wheel.log") as log:
    frames = sum(1 for record in log if record.type == 1)
    assert frames == 1000 and log.statistics.object_count == 1000, (frames, log.statistics.object_count)
    assert log.comments["from"] == "wheel"
columns = orvek.read_columns("wheel.log", types=[1])
assert len(columns.timestamps) == 1000 and columns.timestamps[999] == 999_000_000

with open("/proc/self/maps", encoding="utf-8") as maps:
    loaded = {line.split()[-1] for line in maps if "liborvek" in line}
assert loaded and all(path.startswith(environment) for path in loaded), f"liborvek loaded from {loaded}"
metadata = importlib.metadata.metadata("orvek")
assert metadata["Version"] == version == orvek.__version__, (metadata["Version"], orvek.__version__)
assert metadata["License"] == "MIT", metadata["License"]
package = os.path.dirname(orvek.__file__)
for notice in ("LICENSE", "THIRD-PARTY"):
    assert os.path.isfile(os.path.join(package, notice)), f"no {notice} in the package"
print(f"wheel_test: 1000 frames written and read back through {sorted(loaded)[0]}")
EOF

run=(env -i PATH=/usr/bin:/bin HOME="$work" "$work/env/bin/python" "$work/check.py" "$work/env" "$version")
if unshare --mount true 2>/dev/null; then
    cd "$work"
    unshare --mount bash -c 'mount --make-rprivate / && mount -t tmpfs none "$1" && shift && "$@"' \
        hide "$source" "${run[@]}"
else
    echo "wheel_test.sh: no mount namespace here; the source tree stays visible"
    cd "$work" && "${run[@]}"
fi
