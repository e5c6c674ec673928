#!/usr/bin/env python3
"""Changes the decoders' format constants one at a time and shows which test
catches each change.

Usage: mutate_decoder_constants.py [--jobs N] [--only SUBSTRING] [--list]

Every mutation changes one constant of the version-1.5 model (its
thresholds, averages, weights and class limits), of the version-2.0 length
and distance tables and length adjustments, or of the cipher steps, by one.
Where our writer keeps its own copy of a constant (the length adjustments
of its version-2.0 compressor, the stream-mode rule of its version-1.5
compressor) both copies change together, so that archives the writer makes
still round-trip: only tests with an independent expectation can notice.

The source tree is copied to build/mutation/wN (one copy per worker, each
building with two jobs), built once, and then for each mutation: edit,
rebuild the decoder tests and dezok, run them in turn until one fails,
restore. The report (build/mutation/report.txt) lists each mutation with the
test programs and first test cases that failed, and "SURVIVED" for any
mutation no test caught; the exit status is 1 when one survived.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build", "mutation")

# The decoder tests, cheapest and broadest first. A mutation is caught by
# the first program that fails; the first two always run, so the report
# shows whether the differential and the golden tests see it.
ALWAYS = ["test_differential", "test_golden"]
THEN = ["test_unpack_v20", "test_unpack_v15", "test_crypt", "test_v15_e2e", "test_unpack_v20_cli",
        "test_reference", "test_authenticity", "test_comments", "test_fuzz_replay"]
TARGETS = ["dezok"] + ALWAYS + THEN


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


class Mutation:
    def __init__(self, label, edits):
        self.label = label
        self.edits = edits  # [(path, old, new)], each old unique in its file


def bump(text):
    """The number in `text` plus one, in the same notation."""
    if text.lower().startswith("0x"):
        width = len(text) - 2
        return "0x%0*X" % (width, int(text, 16) + 1)
    return str(int(text) + 1)


def sub(label, *edits):
    return Mutation(label, list(edits))


def raise_first(text, number):
    """`text` with the first `number` that stands alone (not inside a name
    such as uint16_t) raised by one."""
    m = re.search(r"(?<!\w)" + re.escape(number) + r"(?=u?\b)", text)
    if not m:
        raise SystemExit("no %s in %r" % (number, text))
    return text[:m.start()] + bump(number) + text[m.end():]


def threshold(path, old, number, label, *mirrors):
    """`old` with its `number` raised by one, and the same change in mirrors
    ((path, old) pairs of the writer's copies)."""
    edits = [(path, old, raise_first(old, number))]
    for mpath, mold in mirrors:
        edits.append((mpath, mold, raise_first(mold, number)))
    return Mutation(label + " -> " + bump(number), edits)


def array(path, name, label):
    """One mutation per entry of the array `name` in `path`: that entry + 1."""
    text = read(path)
    m = re.search(re.escape(name) + r"\[\d*\]\s*=\s*\{([^}]*)\}", text)
    if not m:
        raise SystemExit("no array %s in %s" % (name, path))
    body = m.group(1)
    numbers = list(re.finditer(r"0[xX][0-9A-Fa-f]+|\d+", body))
    out = []
    for i, n in enumerate(numbers):
        new_body = body[:n.start()] + bump(n.group(0)) + body[n.end():]
        old = m.group(0)
        new = old.replace("{" + body + "}", "{" + new_body + "}", 1)
        out.append(Mutation("%s[%d] %s -> %s" % (label, i, n.group(0), bump(n.group(0))), [(path, old, new)]))
    return out


def swap_entries(path, name, i, j, label):
    """Entries i and j of array `name` exchanged (keeps a permutation)."""
    text = read(path)
    m = re.search(re.escape(name) + r"\[\d*\]\s*=\s*\{([^}]*)\}", text)
    body = m.group(1)
    numbers = list(re.finditer(r"0[xX][0-9A-Fa-f]+|\d+", body))
    a, b = numbers[i], numbers[j]
    new_body = body[:a.start()] + b.group(0) + body[a.end():b.start()] + a.group(0) + body[b.end():]
    old = m.group(0)
    return Mutation("%s[%d] <-> [%d]" % (label, i, j), [(path, old, old.replace(body, new_body, 1))])


def mutations():
    model = "dezok/unpack/v15.h"
    v15h = "dezok/unpack/v15.h"
    lit = "dezok/unpack/decode_v15.cpp"
    match = "dezok/unpack/decode_v15.cpp"
    ranks = "dezok/unpack/decode_v15_ranks.cpp"
    c15 = "writer/compress_v15.cpp"
    loop = "dezok/unpack/v20_loop.h"
    c20 = "writer/compress_v20.cpp"
    v20 = "dezok/unpack/decode_v20.cpp"
    crypt = "dezok/integrity/crypt.h"
    v20c = "dezok/integrity/crypt_v20.cpp"
    keys = "dezok/integrity/crypt_keys.cpp"
    out = []
    # ---- Version 1.5: code choices by the averages.
    out += [
        threshold(model, "if (high < 0x0E) return placeCode0;", "0x0E", "v1.5 literal code 0/1 limit 0x0E"),
        threshold(model, "if (high < 0x36) return placeCode1;", "0x36", "v1.5 literal code 1/2 limit 0x36"),
        threshold(model, "if (high < 0x5E) return placeCode2;", "0x5E", "v1.5 literal code 2/3 limit 0x5E"),
        threshold(model, "if (high < 0x76) return placeCode3;", "0x76", "v1.5 literal code 3/4 limit 0x76"),
        threshold(model, "if (high > 0x28) return placeCode2;", "0x28", "v1.5 long place code limit 0x28"),
        threshold(model, "if (high > 0x06) return placeCode1;", "0x06", "v1.5 long place code limit 0x06"),
        threshold(model, "model.shortLenAvg < 37", "37", "v1.5 short code set limit 37"),
        threshold(model, "model.longLenAvg >= 122", "122", "v1.5 long length code B limit 122"),
        threshold(model, "model.longLenAvg >= 64", "64", "v1.5 long length code A limit 64"),
        # Averages and weights.
        threshold(model, "Average(model.literalPlaceAvg, place, 8);", "8", "v1.5 literal average shift 8"),
        threshold(model, "Average(model.shortLenAvg, static_cast<uint16_t>(k), 4);", "4",
                  "v1.5 short length average shift 4"),
        threshold(model, "Average(model.longLenAvg, codedLength, 5);", "5", "v1.5 long length average shift 5"),
        threshold(model, "Average(model.longPlaceAvg, place, 8);", "8", "v1.5 long place average shift 8"),
        threshold(model, "const unsigned past = weight + 16 > 255;", "16", "v1.5 weight step test 16"),
        threshold(model, "weight = static_cast<uint8_t>(past ? 0x90 : weight + 16);", "16", "v1.5 weight step 16"),
        threshold(model, "const unsigned past = weight + 16 > 255;", "255", "v1.5 weight limit 255"),
        threshold(model, "weight = static_cast<uint8_t>(past ? 0x90 : weight + 16);", "0x90", "v1.5 weight restart 0x90"),
        threshold(model, "other = static_cast<uint8_t>(other >> past * 1);", "1", "v1.5 weight halving shift 1"),
        # The long match's last steps.
        threshold(model, "const bool scored = codedLength != 1 && codedLength != 4;", "1", "v1.5 near score skip length 1"),
        threshold(model, "const bool scored = codedLength != 1 && codedLength != 4;", "4", "v1.5 near score skip length 4"),
        threshold(model, "const bool near = (codedLength == 0) & (distance <= model.distThreshold);", "0",
                  "v1.5 near score length 0"),
        threshold(model, "Average(raised, 1, 8);", "1", "v1.5 near score sample 1"),
        threshold(model, "Average(raised, 1, 8);", "8", "v1.5 near score shift 8"),
        threshold(model, "uint16_t length = static_cast<uint16_t>(codedLength + 3);", "3",
                  "v1.5 long length base 3"),
        threshold(model, "const bool far = savedScore > 0xB0 ||", "0xB0", "v1.5 far threshold score 0xB0"),
        threshold(model, "(model.literalPlaceAvg >= 0x2A00 && savedLenAvg < 0x40);", "0x2A00",
                  "v1.5 far threshold literal average 0x2A00"),
        threshold(model, "(model.literalPlaceAvg >= 0x2A00 && savedLenAvg < 0x40);", "0x40",
                  "v1.5 far threshold length average 0x40"),
        threshold(model, "model.distThreshold = far ? 0x7F00 : 0x2001;", "0x7F00", "v1.5 far threshold 0x7F00"),
        threshold(model, "model.distThreshold = far ? 0x7F00 : 0x2001;", "0x2001", "v1.5 near threshold 0x2001"),
        threshold(model, "if (distance <= 256) length = static_cast<uint16_t>(length + 8);", "256",
                  "v1.5 close long match limit 256"),
        threshold(model, "if (distance <= 256) length = static_cast<uint16_t>(length + 8);", "8",
                  "v1.5 close long match bonus 8"),
        threshold(model, "uint16_t length = static_cast<uint16_t>(v + 2);", "2", "v1.5 recent length base 2"),
        threshold(model, "if (distance >= 257) ++length;", "257", "v1.5 recent length limit 257"),
        # Start values and class limits.
        threshold(v15h, "uint16_t literalPlaceAvg = 0x3500;", "0x3500", "v1.5 literal average start 0x3500"),
        threshold(v15h, "uint8_t literalWeight = 0x80;", "0x80", "v1.5 literal weight start 0x80"),
        threshold(v15h, "uint8_t matchWeight = 0x80;", "0x80", "v1.5 match weight start 0x80"),
        threshold(v15h, "uint16_t distThreshold = 0x2001;", "0x2001", "v1.5 threshold start 0x2001"),
        sub("v1.5 literal class limit 0xA0 -> 0x9F",
            (v15h, "kLiteralTopClass = 0xA0;", "kLiteralTopClass = 0x9F;")),
        sub("v1.5 wrap class limit 0xFE -> 0xFD", (v15h, "kWrapTopClass = 0xFE;", "kWrapTopClass = 0xFD;")),
        threshold(ranks, "const uint16_t cls = static_cast<uint16_t>(7 - i / 32);", "7", "v1.5 class layout top 7"),
        threshold(ranks, "const uint16_t cls = static_cast<uint16_t>(7 - i / 32);", "32",
                  "v1.5 class layout width 32"),
        threshold(ranks, "list.classNext[g] = g <= 6 ? static_cast<uint8_t>((7 - g) * 32) : 0;", "6",
                  "v1.5 class starts last class 6"),
        threshold(ranks, "list.classNext[g] = g <= 6 ? static_cast<uint8_t>((7 - g) * 32) : 0;", "32",
                  "v1.5 class starts width 32"),
        # Literal and match steps.
        threshold(lit, "if (m.literalRun >= 16 && c.flags == kFlagsEmpty) m.streamMode = true;", "16",
                  "v1.5 stream mode run 16", (c15, "if (m_.literalRun >= 16 && flagBitsLeft_ == 0) {")),
        sub("v1.5 stream escape lengths 4/3 -> 5/3",
            (lit, "const uint16_t length = c.bits.TakeBit() != 0 ? 4 : 3;",
             "const uint16_t length = c.bits.TakeBit() != 0 ? 5 : 3;")),
        sub("v1.5 stream escape lengths 4/3 -> 4/2",
            (lit, "const uint16_t length = c.bits.TakeBit() != 0 ? 4 : 3;",
             "const uint16_t length = c.bits.TakeBit() != 0 ? 4 : 2;")),
        threshold(lit, "static_cast<uint16_t>(d * 32 + (c.bits.Peek16() >> 11));", "32",
                  "v1.5 stream escape distance unit 32"),
        threshold(match, "static_cast<uint16_t>(ReadFixed(c.bits, lengthCodeB) + 5);", "5", "v1.5 far match length base 5"),
        threshold(match, "static_cast<uint16_t>(0x8000 + (c.bits.Peek16() >> 1));", "0x8000",
                  "v1.5 far match distance base 0x8000"),
        threshold(match, "CopyMatch<kQuiet>(c, static_cast<uint16_t>(k + 2), static_cast<uint16_t>(d + 1), CopyHow::kPush);",
                  "2", "v1.5 short match length base 2"),
        threshold(match, "CopyMatch<kQuiet>(c, static_cast<uint16_t>(k + 2), static_cast<uint16_t>(d + 1), CopyHow::kPush);",
                  "1", "v1.5 short match distance base 1"),
        threshold(match, "if (m.repeatState == 2 && c.bits.TakeBit() != 0) {", "2", "v1.5 repeat bit state 2"),
    ]
    # ---- Version 2.0: the tables and the length adjustments.
    out += array(v20, "kLengthBase", "v2.0 length base")
    out += array(v20, "kLengthBits", "v2.0 length extra bits")
    out += array(v20, "kDistBase", "v2.0 distance base")
    out += array(v20, "kDistBits", "v2.0 distance extra bits")
    out += array(v20, "kShortBase", "v2.0 short distance base")
    out += array(v20, "kShortBits", "v2.0 short distance extra bits")
    long_adjust = "uint32_t LongAdjust(uint32_t d) const { return (d >= 0x2000 ? 1 : 0) + (large && d >= 0x40000 ? 1 : 0); }"
    recent_adjust = "return (d >= 0x101 ? 1 : 0) + (d >= 0x2000 ? 1 : 0) + (large && d >= 0x40000 ? 1 : 0);"
    out += [
        threshold(loop, "      if (distance >= 0x2000) ++length;\n      if (kLarge && distance >= 0x40000) ++length;\n    } else if (s == kTableChangeSymbol)",
                  "0x2000", "v2.0 long match adjustment 0x2000", (c20, long_adjust)),
        threshold(loop, "      if (kLarge && distance >= 0x40000) ++length;\n    } else if (s == kTableChangeSymbol)", "0x40000",
                  "v2.0 long match adjustment 0x40000", (c20, long_adjust)),
        threshold(loop, "      if (distance >= 0x101) ++length;", "0x101", "v2.0 recent match adjustment 0x101",
                  (c20, recent_adjust)),
        threshold(loop, "      if (distance >= 0x101) ++length;\n      if (distance >= 0x2000) ++length;", "0x2000",
                  "v2.0 recent match adjustment 0x2000", (c20, recent_adjust)),
        threshold(loop, "      if (distance >= 0x2000) ++length;\n      if (kLarge && distance >= 0x40000) ++length;\n    } else {",
                  "0x40000", "v2.0 recent match adjustment 0x40000",
                  (c20, recent_adjust)),
        threshold(loop, "length = kLengthBase[q] + 3u + c.Take(kLengthBits[q]);", "3", "v2.0 long match length base 3"),
        threshold(loop, "length = kLengthBase[q] + 2u + c.Take(kLengthBits[q]);", "2",
                  "v2.0 recent match length base 2"),
        threshold(loop, "distance = kDistBase[d] + 1 + c.Take(kDistBits[d]);", "1", "v2.0 distance base 1"),
        threshold(loop, "distance = kShortBase[j] + 1u + c.Take(kShortBits[j]);", "1", "v2.0 short distance base 1"),
        threshold(loop, "      length = 2;\n      distance = kShortBase[j] + 1u + c.Take", "2", "v2.0 short match length 2",
                  (loop, "      length = 2;\n      distance = kShortBase[j] + 1u + b.Take")),
    ]
    # ---- The cipher steps.
    out += [
        threshold(crypt, "kKey15StepAddend = 0x6C7B;", "0x6C7B", "cipher 1.5 step addend 0x6C7B"),
        threshold(crypt, "const uint32_t x = CrcTable[(k[0] >> 1) & 0xFF];", "1", "cipher 1.5 table index shift 1"),
        threshold(crypt, "k[2] = static_cast<uint16_t>(k[2] - (x >> 16));", "16", "cipher 1.5 high half shift 16"),
        threshold(crypt, "k[3] = static_cast<uint16_t>(((k[3] >> 1) | (k[3] << 15)) ^ k[1]);", "15",
                  "cipher 1.5 first rotation 15"),
        threshold(crypt, "  k[3] = static_cast<uint16_t>((k[3] >> 1) | (k[3] << 15));\n", "15",
                  "cipher 1.5 second rotation 15"),
        threshold(crypt, "return static_cast<uint8_t>(k[0] >> 8);", "8", "cipher 1.5 key byte shift 8"),
        threshold(v20c, "constexpr int kRounds = 32;", "32", "cipher 2.0 rounds 32"),
        threshold(v20c, "Substitute((x[2] + Rol32(x[3], 11)) ^ key);", "11", "cipher 2.0 rotation 11"),
        threshold(v20c, "Substitute((x[3] ^ Rol32(x[2], 17)) + key);", "17", "cipher 2.0 rotation 17"),
        sub("cipher 2.0 round key mask 3 -> 2",
            (v20c, "const uint32_t key = cryptState.key20[r & 3];", "const uint32_t key = cryptState.key20[r & 2];")),
        threshold(keys, "k13[0] = static_cast<uint8_t>((sum << 1) | (sum >> 7));", "7", "cipher 1.3 key rotation 7"),
        threshold(keys, "k15[1] = static_cast<uint16_t>(crc >> 16);", "16", "cipher key15[1] shift 16"),
    ]
    out += array(crypt, "kInitialKey20", "cipher 2.0 initial key20")
    out += array(crypt, "kOldCommentKey13", "cipher 1.3 old comment key13")
    out += array(crypt, "kAuthenticityKey15", "cipher authenticity key15")
    out += [swap_entries(keys, "kInitialSubst", i, i + 1, "cipher 2.0 substitution") for i in (0, 85, 170, 254)]
    return out


def run(cmd, cwd, log):
    r = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    with open(log, "a") as f:
        f.write("$ %s\n%s\n" % (" ".join(cmd), r.stdout[-20000:]))
    return r.returncode, r.stdout


class Worker:
    def __init__(self, index):
        self.index = index
        self.src = os.path.join(WORK, "w%d" % index, "src")
        self.build = os.path.join(WORK, "w%d" % index, "build")
        self.log = os.path.join(WORK, "w%d.log" % index)

    def prepare(self):
        # A fresh build as well: the copy keeps the files' times, so objects
        # of an older copy could otherwise pass for up to date.
        for path in (self.src, self.build):
            if os.path.exists(path):
                shutil.rmtree(path)
        shutil.copytree(ROOT, self.src, ignore=shutil.ignore_patterns("build", ".git"))
        open(self.log, "w").close()
        run(["cmake", "-S", self.src, "-B", self.build, "-DCMAKE_BUILD_TYPE=Release", "-DZOK_BENCH=OFF"],
            self.src, self.log)
        code, _ = self.make()
        if code != 0:
            raise SystemExit("worker %d: the unchanged tree does not build (see %s)" % (self.index, self.log))
        for t in ALWAYS + THEN:
            code, _ = self.test(t)
            if code != 0:
                raise SystemExit("worker %d: %s fails on the unchanged tree (see %s)" % (self.index, t, self.log))

    def make(self):
        cmd = ["cmake", "--build", self.build, "-j2"]
        for t in TARGETS:
            cmd += ["--target", t]
        return run(cmd, self.src, self.log)

    def test(self, name):
        return run([os.path.join(self.build, "bin", name), "--gtest_brief=1"], self.build, self.log)

    def apply(self, mutation):
        """Makes the mutation's edits; returns the files' former contents."""
        saved = {}
        for path, old, new in mutation.edits:
            full = os.path.join(self.src, path)
            with open(full, encoding="utf-8") as f:
                text = f.read()
            saved.setdefault(full, text)
            if text.count(old) != 1:
                raise RuntimeError("%s: %r is not unique in %s" % (mutation.label, old, path))
            with open(full, "w", encoding="utf-8") as f:
                f.write(text.replace(old, new, 1))
        return saved

    @staticmethod
    def restore(saved):
        for full, text in saved.items():
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)

    def try_mutation(self, mutation):
        saved = self.apply(mutation)
        try:
            code, _ = self.make()
            if code != 0:
                return "does not build"
            caught = []
            for t in ALWAYS + THEN:
                if caught and t not in ALWAYS:
                    break
                code, out = self.test(t)
                if code != 0:
                    failed = re.findall(r"\[  FAILED  \] ([^\s,]+)", out)
                    first = failed[0] if failed else "(exit status %d)" % code
                    caught.append("%s: %s%s" % (t, first, " and %d more" % (len(set(failed)) - 1)
                                                if len(set(failed)) > 1 else ""))
            return "; ".join(caught) if caught else "SURVIVED"
        finally:
            self.restore(saved)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=3, help="workers, two build jobs each")
    ap.add_argument("--only", default="", help="run only mutations whose label contains one of these "
                                              "texts (separated by |)")
    ap.add_argument("--list", action="store_true", help="list the mutations and stop")
    args = ap.parse_args()
    wanted = args.only.split("|")
    todo = [m for m in mutations() if any(w in m.label for w in wanted)]
    for m in todo:
        for path, old, _ in m.edits:
            if read(path).count(old) != 1:
                raise SystemExit("%s: anchor not unique in %s: %r" % (m.label, path, old))
    if args.list:
        for m in todo:
            print(m.label)
        print("%d mutations" % len(todo))
        return 0
    os.makedirs(WORK, exist_ok=True)
    workers = [Worker(i) for i in range(args.jobs)]
    threads = [threading.Thread(target=w.prepare) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    results = {}
    lock = threading.Lock()
    queue = list(enumerate(todo))

    def loop(w):
        while True:
            with lock:
                if not queue:
                    return
                i, m = queue.pop(0)
            try:
                verdict = w.try_mutation(m)
            except Exception as e:  # a broken anchor must not end the run silently
                verdict = "ERROR %s" % e
            with lock:
                results[i] = verdict
                print("%-55s %s" % (m.label, verdict), flush=True)

    threads = [threading.Thread(target=loop, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    survived = 0
    with open(os.path.join(WORK, "report.txt"), "w") as f:
        for i, m in enumerate(todo):
            f.write("%-55s %s\n" % (m.label, results[i]))
            survived += results[i] == "SURVIVED"
        f.write("%d mutations, %d survived\n" % (len(todo), survived))
    print("%d mutations, %d survived; report in %s" % (len(todo), survived, os.path.join(WORK, "report.txt")))
    return 1 if survived else 0


if __name__ == "__main__":
    sys.exit(main())
