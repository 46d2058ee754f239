"""The tally of the Pillow oracle tests (pixconvert_oracle_test.py,
pixconvert_frames_test.py): each case agreed or not, by group; at the end
how many agreed, every failure, and the exit status."""
import shutil
import sys

failures = []
tally = {}


def agree(group, name, ok, detail=""):
    count = tally.setdefault(group, [0, 0])
    count[1] += 1
    if ok:
        count[0] += 1
    else:
        failures.append(f"{group}: {name}: {detail}")


def finish(work):
    """Tells the tally and exits: 0 when every case agreed (the work
    directory then removed), 1 otherwise (kept, to look at)."""
    for group, (agreed, total) in tally.items():
        print(f"{group}: {agreed} of {total} cases agreed")
    for failure in failures:
        print("FAILED", failure)
    if not failures:
        shutil.rmtree(work)
    sys.exit(1 if failures else 0)
