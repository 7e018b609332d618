"""Helpers of bench/exact-corpus: the seeded sample of the corpus, a process
timer that reads the child's own CPU time, and the report.

  exact_corpus.py sample SURVEY TREE SEED PER_FAMILY CHOSEN
      SURVEY is PngSurvey's output over the corpus (paths relative to TREE);
      prints the corpus summary and writes the chosen files to CHOSEN, one a
      line: colour type, bit depth, width, height, path.
  exact_corpus.py time TIMES OUTPUT COMMAND...
      runs COMMAND with /dev/null as standard input and its standard output
      and error in OUTPUT; writes "CPU-microseconds exit-status" to TIMES.
  exact_corpus.py image-bytes FILE...
      prints, for each file, its bytes less its metadata: the ancillary
      chunks other than tRNS, which zopflipng drops and we keep.
  exact_corpus.py report RESULTS
      prints the tables of one run from the results bench/exact-corpus wrote.
"""
import collections
import hashlib
import os
import random
import subprocess
import sys

FAMILIES = [(0, "grey"), (2, "RGB"), (3, "palette"), (4, "grey+alpha"), (6, "RGBA")]
FAMILY_NAMES = dict(FAMILIES)

# What each row of the results file holds, in order (bench/exact-corpus writes it).
RESULT_FIELDS = ["path", "family", "depth", "width", "height", "input", "ours", "ours_type", "ours_depth",
                 "copied", "exact", "ours_us", "optipng", "optipng_us", "zopfli", "zopfli_us", "status",
                 "ours_image", "optipng_image", "zopfli_image"]
INTEGER_FIELDS = set(RESULT_FIELDS) - {"path"}

# Our exact output must be at most this share of optipng -o2's bytes in total.
OPTIPNG_SIZE_TARGET = 0.97


def sample(survey, tree, seed, per_family, chosen_path):
    rows = [line.rstrip("\n").split("\t") for line in open(survey, encoding="utf-8")]
    kinds = collections.Counter(row[0] for row in rows)
    # Icon themes ship one picture under many names: a content counts once,
    # under its first path, so that no file weighs more in the sample for
    # being copied.
    seen = set()
    unique = []
    duplicates = 0
    for kind, color_type, depth, width, height, path in rows:
        if kind != "png":
            continue
        with open(os.path.join(tree, path), "rb") as file:
            digest = hashlib.sha256(file.read()).digest()
        if digest in seen:
            duplicates += 1
            continue
        seen.add(digest)
        unique.append((int(color_type), int(depth), int(width), int(height), path))

    print(f"corpus: {len(rows)} files named *.png; left out: {kinds['invalid']} not valid PNG to libpng, "
          f"{kinds['animated']} animated (acTL), {duplicates} copies of another file's bytes")
    per_package = collections.defaultdict(collections.Counter)
    for color_type, depth, _, _, path in unique:
        per_package[path.split("/", 1)[0]][color_type] += 1
    header = "".join(f"{name:>11}" for _, name in FAMILIES)
    print(f"{'package':<26}{header}{'all':>8}")
    totals = collections.Counter()
    for package in sorted(per_package):
        counts = per_package[package]
        totals.update(counts)
        cells = "".join(f"{counts[family]:>11}" for family, _ in FAMILIES)
        print(f"{package:<26}{cells}{sum(counts.values()):>8}")
    cells = "".join(f"{totals[family]:>11}" for family, _ in FAMILIES)
    print(f"{'total':<26}{cells}{sum(totals.values()):>8}")
    depths = collections.Counter((color_type, depth) for color_type, depth, _, _, _ in unique)
    print("bit depths: " + ", ".join(f"{FAMILY_NAMES[t]}/{d}: {n}" for (t, d), n in sorted(depths.items())))

    # Sorted paths and a seeded generator of its own per family: the same
    # packages and seed give the same files, whatever else changes.
    chosen = []
    for family, _ in FAMILIES:
        members = sorted((entry for entry in unique if entry[0] == family), key=lambda entry: entry[4])
        if per_family != "all" and len(members) > int(per_family):
            members = random.Random(f"{seed}/{family}").sample(members, int(per_family))
            members.sort(key=lambda entry: entry[4])
        chosen.extend(members)
    with open(chosen_path, "w", encoding="utf-8") as out:
        for entry in chosen:
            out.write("\t".join(str(field) for field in entry) + "\n")


def time_command(times_path, output_path, command):
    # The child's own user and system time from wait4, in microseconds: GNU
    # time rounds to 10 ms, longer than many an icon takes.
    with open(os.devnull, "rb") as nothing, open(output_path, "wb") as output:
        child = subprocess.Popen(command, stdin=nothing, stdout=output, stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
    microseconds = round((usage.ru_utime + usage.ru_stime) * 1e6)
    with open(times_path, "w", encoding="utf-8") as out:
        out.write(f"{microseconds} {child.returncode}\n")


def image_bytes(path):
    with open(path, "rb") as file:
        data = file.read()
    # The PNG standard marks a chunk ancillary by a lower-case first letter
    # of its type; tRNS is one but holds samples (transparency).
    metadata = 0
    position = 8
    while position + 8 <= len(data):
        length = int.from_bytes(data[position:position + 4], "big")
        kind = data[position + 4:position + 8]
        if kind[0:1].islower() and kind != b"tRNS":
            metadata += 12 + length
        position += 12 + length
    return len(data) - metadata


def read_results(path):
    results = []
    for line in open(path, encoding="utf-8"):
        values = line.rstrip("\n").split("\t")
        row = dict(zip(RESULT_FIELDS, values))
        for field in INTEGER_FIELDS:
            row[field] = int(row[field])
        results.append(row)
    return results


def ratio(numerator, denominator):
    return f"{numerator / denominator:.3f}" if denominator else "-"


def milliseconds(total_us, count):
    return f"{total_us / count / 1000:.1f}" if count else "-"


def format_name(color_type, depth):
    return f"{FAMILY_NAMES.get(color_type, color_type)}/{depth}"


def report(results_path):
    results = read_results(results_path)
    columns = ("{:<16}{:>6}{:>12}{:>12}{:>12}{:>12}{:>8}{:>8}{:>9}{:>9}{:>9}{:>8}")
    print(columns.format("input family", "files", "input", "ours -L", "optipng", "zopfli", "L/opt", "L/zop",
                         "ms ours", "ms opt", "ms zop", "t L/opt"))

    def line(name, rows):
        total = {field: sum(row[field] for row in rows)
                 for field in ("input", "ours", "optipng", "zopfli", "ours_us", "optipng_us", "zopfli_us")}
        print(columns.format(name, len(rows), total["input"], total["ours"], total["optipng"], total["zopfli"],
                             ratio(total["ours"], total["optipng"]), ratio(total["ours"], total["zopfli"]),
                             milliseconds(total["ours_us"], len(rows)), milliseconds(total["optipng_us"], len(rows)),
                             milliseconds(total["zopfli_us"], len(rows)),
                             ratio(total["ours_us"], total["optipng_us"])))
        return total

    for family, name in FAMILIES:
        rows = [row for row in results if row["family"] == family]
        if rows:
            line(f"{name} ({family})", rows)
    total = line("total", results)
    print("sizes in bytes; L/opt, L/zop: our bytes over the peer's; ms: mean CPU time (user + system) per file;")
    print("t L/opt: our total CPU time over optipng -o2's. Failed runs of ours count the input's bytes.")
    print()
    print("without metadata (each file less its ancillary chunks but tRNS: zopflipng drops them, we and optipng "
          "keep them):")
    image_columns = "{:<16}{:>6}{:>12}{:>12}{:>12}{:>8}{:>8}{:>12}"
    print(image_columns.format("input family", "files", "ours -L", "optipng", "zopfli", "L/opt", "L/zop",
                               "our meta"))
    for family, name in FAMILIES + [(None, "total")]:
        rows = [row for row in results if family is None or row["family"] == family]
        if not rows:
            continue
        ours, optipng, zopfli = (sum(row[field] for row in rows)
                                 for field in ("ours_image", "optipng_image", "zopfli_image"))
        label = name if family is None else f"{name} ({family})"
        print(image_columns.format(label, len(rows), ours, optipng, zopfli, ratio(ours, optipng),
                                   ratio(ours, zopfli), sum(row["ours"] for row in rows) - ours))
    print("our meta: the bytes of the metadata our outputs carry.")

    larger = [row for row in results if row["ours"] > row["input"]]
    inexact = [row for row in results if not row["exact"]]
    failed = [row for row in results if row["status"] != 0]
    copied = [row for row in results if row["copied"]]
    print()
    print(f"files larger than their input: {len(larger)} (must be 0)")
    print(f"files not exact: {len(inexact)} (must be 0)")
    print(f"runs of ours that failed: {len(failed)}")
    print(f"files where we copied the input (never larger): {len(copied)}")
    for row in failed + [row for row in inexact + larger if row not in failed]:
        print(f"  FAULT {row['path']} (exit status {row['status']}, exact {row['exact']}, "
              f"{row['input']} -> {row['ours']} bytes)")
    print("our output formats (colour type/bit depth) per input family:")
    for family, name in FAMILIES:
        rows = [row for row in results if row["family"] == family and row["status"] == 0]
        if not rows:
            continue
        chosen = collections.Counter((row["ours_type"], row["ours_depth"]) for row in rows)
        cells = ", ".join(f"{format_name(t, d)} x{n}" for (t, d), n in sorted(chosen.items()))
        copies = sum(row["copied"] for row in rows)
        print(f"  {name + ' (' + str(family) + ')':<16} {cells}; copied: {copies}")

    def mark(passed):
        return "PASS" if passed else "FAIL"

    print("targets:")
    print(f"  {mark(total['ours'] <= OPTIPNG_SIZE_TARGET * total['optipng'])} our bytes <= "
          f"{OPTIPNG_SIZE_TARGET} x optipng -o2's ({ratio(total['ours'], total['optipng'])})")
    print(f"  {mark(total['ours'] <= total['zopfli'])} our bytes <= zopflipng's "
          f"({ratio(total['ours'], total['zopfli'])})")
    print(f"  {mark(total['ours_us'] <= total['optipng_us'])} our mean time per file <= optipng -o2's "
          f"({ratio(total['ours_us'], total['optipng_us'])})")
    print(f"  {mark(not larger)} no file larger than its input")
    print(f"  {mark(not inexact)} every file exact")

    def input_format(row):
        return format_name(row["family"], row["depth"]) + f" {row['width']}x{row['height']}"

    # Ranked without metadata, which says nothing of the format we chose.
    row_format = "  {:<60}{:>8}{:>8}{:>8}{:>8}{:>8}{:>7}  {:<14}{}"
    print()
    print("largest outputs against zopflipng's, without metadata (img: the files less their metadata):")
    print(row_format.format("file", "input", "ours", "zopfli", "img L", "img zop", "ratio", "ours", "input"))
    for row in sorted(results, key=lambda row: row["ours_image"] / row["zopfli_image"], reverse=True)[:10]:
        print(row_format.format(row["path"][-60:], row["input"], row["ours"], row["zopfli"], row["ours_image"],
                                row["zopfli_image"], ratio(row["ours_image"], row["zopfli_image"]),
                                format_name(row["ours_type"], row["ours_depth"]), input_format(row)))
    print("slowest of our runs (CPU milliseconds, ours and optipng -o2's):")
    print(row_format.format("file", "input", "ours", "optipng", "ms L", "ms opt", "ratio", "ours", "input"))
    for row in sorted(results, key=lambda row: row["ours_us"], reverse=True)[:10]:
        print(row_format.format(row["path"][-60:], row["input"], row["ours"], row["optipng"],
                                f"{row['ours_us'] / 1000:.1f}", f"{row['optipng_us'] / 1000:.1f}",
                                ratio(row["ours_us"], row["optipng_us"]),
                                format_name(row["ours_type"], row["ours_depth"]), input_format(row)))


def main(argv):
    if len(argv) == 7 and argv[1] == "sample":
        sample(argv[2], argv[3], argv[4], argv[5], argv[6])
    elif len(argv) >= 5 and argv[1] == "time":
        time_command(argv[2], argv[3], argv[4:])
    elif len(argv) >= 3 and argv[1] == "image-bytes":
        print(" ".join(str(image_bytes(path)) for path in argv[2:]))
    elif len(argv) == 3 and argv[1] == "report":
        report(argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
