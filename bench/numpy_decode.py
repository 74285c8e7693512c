#!/usr/bin/env python3
"""The yardstick for `veltrax-cli replay`: the hyperspectral byte stream decoded the obvious numpy way.

    numpy_decode.py CAPTURE --dev DEVFILE [--check RAW.txt]

frames the capture by its FF 00 FF 00 sync patterns, checks each packet's wavelength count, pad
byte and checksum, and calibrates a and c for every packet (offsets, path length, temperature
compensation from the device file's table at the internal temperature). It prints the packets
decoded, the records lost and the decode time (reading both files included, interpreter start-up
not). With --check it compares its samples with a raw text file written by
`veltrax-cli replay CAPTURE --dev DEVFILE -o RAW.txt` and exits with status 1 when they differ.
"""

import argparse
import sys
import time

import numpy as np
from numpy.lib.stride_tricks import sliding_window_view

SYNC = b"\xff\x00\xff\x00"
# Packets gathered and calibrated at a time: big enough to amortise numpy's per-call cost,
# small enough that the temporaries stay in cache-sized blocks.
CHUNK = 2048
SEARCH_BLOCK = 1 << 20


def tab_fields(line):
    # Runs of tabs separate fields, as the meter's own software reads them.
    return [f for f in line.rstrip("\r\n").split("\t") if f]


def read_devfile(path):
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    if not lines or not lines[0].startswith("VXH"):
        sys.exit(f"{path}: not a hyperspectral device file")
    path_length = float(lines[6].split()[0])
    n = int(lines[7].split()[0])
    nb = int(lines[8].split()[0])
    # The first bin ends at a blank or a tab, the others at tabs; a comment follows them.
    first, _, rest = lines[9].strip(" \t").partition("\t")
    bin_tokens = [first.split(" ")[0]] + tab_fields(rest)
    bins = np.array([float(t) for t in bin_tokens[:nb]])
    if len(bins) < max(nb, 1):
        sys.exit(f"{path}: fewer temperature bins than announced")
    c_off, a_off, c_tab, a_tab = [], [], [], []
    for w in range(n):
        fields = tab_fields(lines[10 + w])
        if len(fields) < 5 + 2 * nb or fields[0][:1] != "C" or fields[1][:1] != "A":
            sys.exit(f"{path}: line {11 + w} is not a wavelength line")
        c_off.append(float(fields[3]))
        a_off.append(float(fields[4]))
        c_tab.append([float(v) for v in fields[5 : 5 + nb]])
        a_tab.append([float(v) for v in fields[5 + nb : 5 + 2 * nb]])
    return {
        "path_length": path_length,
        "n": n,
        "bins": bins,
        "c_off": np.array(c_off),
        "a_off": np.array(a_off),
        "c_tab": np.array(c_tab).reshape(n, nb),
        "a_tab": np.array(a_tab).reshape(n, nb),
    }


def scan_sync(buf, s):
    """First sync found from s by a matcher that does not back up: a byte that breaks a partial
    pattern is consumed, so FF FF 00 FF 00 does not match at its second byte. Only stretches of
    noise come here; clean packets follow each other directly."""
    size = len(buf)
    while True:
        q = buf.find(b"\xff", s)
        if q < 0:
            return -1
        for k, want in ((1, 0x00), (2, 0xFF), (3, 0x00)):
            if q + k >= size:
                return -1
            if buf[q + k] != want:
                s = q + k + 1
                break
        else:
            return q


def frame(buf, d, n):
    """Start of every packet: each one followed by another sync, and the last when it is whole."""
    size = len(d)
    if size < 4:
        return np.empty(0, np.int64)
    # Block by block, so the comparison's temporary is reused instead of spanning the capture.
    found = []
    for b in range(0, size - 3, SEARCH_BLOCK):
        ff = np.flatnonzero(d[b : min(b + SEARCH_BLOCK, size - 3)] == 0xFF) + b
        found.append(ff[(d[ff + 1] == 0) & (d[ff + 2] == 0xFF) & (d[ff + 3] == 0)])
    cands = np.concatenate(found).astype(np.int64)
    if len(cands) == 0:
        return cands
    # A packet's length comes from its byte 31; the next sync is looked for only after its end,
    # so a sync pattern inside the counts or checksum does not cut it short.
    # A count above the device file's is no packet of this meter (mostly a byte of the next
    # packet after one cut short): the end is reckoned with the device file's count, so the
    # intact packets behind are not passed over.
    has_len = cands + 31 < size
    listed = np.minimum(d[np.minimum(cands + 31, size - 1)].astype(np.int64), n)
    ends = np.where(has_len, cands + 35 + 8 * listed, size)
    # After a damaged packet, a checksum ending in FF with the pad after it reads FF 00 FF 00 two
    # bytes before the true sync; a length never starts with FF, so such a start moves on by two.
    shifted = (cands + 5 < size) & (d[np.minimum(cands + 4, size - 1)] == 0xFF) & (d[np.minimum(cands + 5, size - 1)] == 0)
    nxt = np.searchsorted(cands, ends)
    # Clean link: the next candidate sits right at the end, so no noise lies in between.
    clean = (nxt < len(cands)) & (cands[np.minimum(nxt, len(cands) - 1)] == ends)

    nxt_l, clean_l, has_len_l, ends_l = nxt.tolist(), clean.tolist(), has_len.tolist(), ends.tolist()
    shifted_l, cands_l = shifted.tolist(), cands.tolist()
    starts = []
    p = scan_sync(buf, 0)
    i = int(np.searchsorted(cands, p)) if p >= 0 else -1
    while i >= 0:
        while shifted_l[i]:
            i = int(np.searchsorted(cands, cands_l[i] + 2))
        starts.append(i)
        if not has_len_l[i]:
            break
        if clean_l[i]:
            i = nxt_l[i]
            continue
        q = scan_sync(buf, ends_l[i])
        i = int(np.searchsorted(cands, q)) if q >= 0 else -1
    # The last sync has no successor: its packet is decoded when all its bytes are there (the
    # checksum is checked with the others), as a replay does at the end of the capture.
    if starts and not (has_len_l[starts[-1]] and ends_l[starts[-1]] <= size):
        starts.pop()
    return cands[np.array(starts, dtype=np.int64)]


def be(cols):
    """Big-endian unsigned integer from byte columns (uint8, shape (m, k))."""
    v = np.zeros(cols.shape[0], np.uint32)
    for k in range(cols.shape[1]):
        v = (v << 8) | cols[:, k]
    return v


def internal_temperature(x):
    v = x * 5.0 / 65535
    r = 10000 * v / (4.516 - v)
    r = np.where(r > 500, r, 500.0)  # also replaces NaN
    lr = np.log(r)
    return 1 / (0.00093135 + 0.000221631 * lr + 1.25741e-07 * lr * lr * lr) - 273.15


def bin_span(bins, t):
    """Bins lo, hi and fraction f for each temperature t: linear interpolation inside the table,
    the end values outside it, a bin's own value at an exact match."""
    nb = len(bins)
    idx = np.searchsorted(bins, t, side="left")
    exact = (idx < nb) & (bins[np.minimum(idx, nb - 1)] == t)
    lo = np.clip(idx - 1, 0, nb - 1)
    hi = np.minimum(lo + 1, nb - 1)
    inside = (idx > 0) & (idx < nb) & ~exact
    width = np.where(inside, bins[hi] - bins[lo], 1.0)
    f = np.where(inside, (t - bins[lo]) / width, 0.0)
    lo = np.where(exact, idx, np.where(idx == 0, 0, lo))
    hi = np.where(inside, hi, lo)
    return lo, hi, f


def decode(capture, dev):
    with open(capture, "rb") as f:
        buf = f.read()
    d = np.frombuffer(buf, np.uint8)
    n = dev["n"]
    plen = 35 + 8 * n
    starts = frame(buf, d, n)

    right_count = d[starts + 31] == n
    lost = int(np.count_nonzero(~right_count))
    starts = starts[right_count]
    # Every start here has all its bytes (see frame), so the whole packet is present.
    windows = sliding_window_view(d, plen) if len(d) >= plen else np.empty((0, plen), np.uint8)

    m = len(starts)
    times = np.empty(m, np.float64)
    a = np.empty((m, n), np.float64)
    c = np.empty((m, n), np.float64)
    L = dev["path_length"]
    c_tab_t, a_tab_t = dev["c_tab"].T, dev["a_tab"].T  # bin-major: one row per bin
    have_bins = len(dev["bins"]) > 0
    out = 0
    for s in range(0, m, CHUNK):
        rows = windows[starts[s : s + CHUNK]]
        pad_ok = rows[:, plen - 1] == 0
        lost += int(np.count_nonzero(~pad_ok))
        summed = rows[:, : 32 + 8 * n].sum(axis=1, dtype=np.uint32) & 0xFFFF
        # A bad checksum drops the packet without counting it lost.
        ok = pad_ok & (summed == be(rows[:, 32 + 8 * n : 34 + 8 * n]))
        rows = rows[ok]
        k = len(rows)

        counts = np.ascontiguousarray(rows[:, 32 : 32 + 8 * n]).view(">u2").reshape(k, n, 4).astype(np.float64)
        c_ref, a_ref, c_sig, a_sig = counts[:, :, 0], counts[:, :, 1], counts[:, :, 2], counts[:, :, 3]
        c_ref[c_ref == 0] = 100.0
        a_ref[a_ref == 0] = 100.0
        ratio_c = np.maximum(c_sig / c_ref, 0.0005)
        ratio_a = np.maximum(a_sig / a_ref, 0.0005)

        t = internal_temperature(be(rows[:, 20:22]).astype(np.float64))
        if have_bins:
            lo, hi, f = bin_span(dev["bins"], t)
            f = f[:, None]
            fin = np.isfinite(t)[:, None]
            dtc = np.where(fin, c_tab_t[lo] + f * (c_tab_t[hi] - c_tab_t[lo]), 0.0)
            dta = np.where(fin, a_tab_t[lo] + f * (a_tab_t[hi] - a_tab_t[lo]), 0.0)
        else:
            dtc = dta = 0.0

        c[out : out + k] = dev["c_off"] - np.log(ratio_c) / L + dtc
        a[out : out + k] = dev["a_off"] - np.log(ratio_a) / L + dta
        times[out : out + k] = be(rows[:, 26:30])
        out += k
    return times[:out], a[:out], c[:out], lost, len(buf)


def check(raw_path, times, a, c, tol):
    with open(raw_path, encoding="latin-1") as f:
        for line in f:
            if line.startswith("Time"):
                break
        body = np.loadtxt(f, delimiter="\t", usecols=range(1 + 2 * a.shape[1]), ndmin=2)
    n = a.shape[1]
    if body.shape[0] != len(times):
        print(f"check: {raw_path} has {body.shape[0]} samples, numpy decoded {len(times)}")
        return False
    dt = np.max(np.abs(body[:, 0] - times), initial=0.0)
    dc = np.max(np.abs(body[:, 1 : 1 + n] - c), initial=0.0)
    da = np.max(np.abs(body[:, 1 + n :] - a), initial=0.0)
    good = dt == 0 and dc <= tol and da <= tol
    print(f"check against {raw_path}: {len(times)} samples, time max |diff| {dt:g} ms, "
          f"c max |diff| {dc:.3g}, a max |diff| {da:.3g} -> {'agree' if good else 'DIFFER'} (tolerance {tol:g})")
    return good


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("capture")
    ap.add_argument("--dev", required=True, help="the meter's device file")
    ap.add_argument("--check", metavar="RAW", help="raw text file from veltrax-cli replay -o to compare with")
    ap.add_argument("--tol", type=float, default=1e-9, help="largest difference --check accepts (default 1e-9)")
    args = ap.parse_args()

    t0 = time.perf_counter()
    dev = read_devfile(args.dev)
    times, a, c, lost, size = decode(args.capture, dev)
    elapsed = time.perf_counter() - t0

    print(f"packets decoded: {len(times)}\nsamples: {len(times)}\nlost records: {lost}")
    print(f"decode time: {elapsed:.3f} s ({size / 1e6 / elapsed:.1f} MB/s)")
    if len(times) == 0:
        sys.exit("Unable to read binary file.  Do you have the right devfile specified?")
    if args.check and not check(args.check, times, a, c, args.tol):
        sys.exit(1)


if __name__ == "__main__":
    main()
