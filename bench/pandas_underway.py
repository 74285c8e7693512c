#!/usr/bin/env python3
"""The job of `veltrax-cli underway` in numpy and pandas, as a user would write it, for
bench/run_underway_bench.sh: valve periods from the switch log with the flush dropped, the median
of each filtered period at its mid time interpolated to every total sample, ap and cp,
proportional scattering correction, one-minute bins (median, standard deviation, count), NMEA
positions (checksums checked), the TSG's water and the line-height chlorophyll, written as the
same CSV table.

Usage: pandas_underway.py DATA --switch-log F [--nmea F] [--tsg F] [--flush S] [--bin S]
                          [--min-count N] [--max-gps-gap S] -o OUT.csv
       pandas_underway.py --compare OURS.csv THEIRS.csv   (exit 1 when a value differs)
"""
import argparse
import re
import sys

import numpy as np
import pandas as pd


def utc_ms(texts):
    return pd.to_datetime(pd.Series(texts), utc=True).astype("int64").to_numpy() // 1_000_000


def read_data(path):
    with open(path) as f:
        first = f.readline()
        header = 1
        for line in f:
            header += 1
            if line.startswith("Time(ms)"):
                cols = line.rstrip("\n").split("\t")
                break
    start = utc_ms([first.split("First sample UTC: ")[1].split(";")[0].strip()])[0]
    df = pd.read_csv(path, sep="\t", skiprows=header, header=None, dtype=np.float64, engine="c")
    channel = re.compile(r"^[ac][0-9]")
    ci = [i for i, c in enumerate(cols) if channel.match(c) and c[0] == "c"]
    ai = [i for i, c in enumerate(cols) if channel.match(c) and c[0] == "a"]
    t = df[0].to_numpy()
    utc = start + np.rint(t - t[0]).astype(np.int64)
    return utc, df[ai].to_numpy(), df[ci].to_numpy(), np.array([float(cols[i][1:]) for i in ai]), \
        np.array([float(cols[i][1:]) for i in ci])


def read_switch_log(path):
    log = pd.read_csv(path)
    times = utc_ms(log.iloc[:, 0])
    state = log.iloc[:, 1].astype(str).str.strip().str.lower().map({"filtered": 1, "1": 1, "total": 0, "0": 0}).to_numpy()
    order = np.argsort(times, kind="stable")
    times, state = times[order], state[order]
    keep = np.concatenate(([True], state[1:] != state[:-1]))
    return times[keep], state[keep]


def nmea_fixes(path):
    fixes = {}
    date = None
    date_tod = 0
    day_ms = 86_400_000
    for line in open(path, errors="replace"):
        d = line.find("$")
        star = line.rfind("*")
        if d < 0 or star < 0:
            continue
        body = line[d + 1:star]
        x = 0
        for ch in body:
            x ^= ord(ch)
        if line[star + 1:star + 3].upper() != "%02X" % x:
            continue
        f = body.split(",")
        kind = f[0][2:]

        def angle(v, h, neg):
            v = float(v)
            deg = np.floor(v / 100) + (v - 100 * np.floor(v / 100)) / 60
            return -deg if h == neg else deg

        def tod_of(s):
            v = float(s)
            hh, mm = v // 10000, (v // 100) % 100
            return int(round(((hh * 60 + mm) * 60 + (v - hh * 10000 - mm * 100)) * 1000))

        try:
            if kind == "RMC":
                tod = tod_of(f[1])
                dd, mo, yy = int(f[9][0:2]), int(f[9][2:4]), int(f[9][4:6])
                date = int(pd.Timestamp(year=2000 + yy if yy < 80 else 1900 + yy, month=mo, day=dd, tz="UTC").value // 1_000_000)
                date_tod = tod
                if f[2] != "A":
                    continue
                fixes.setdefault(date + tod, (angle(f[3], f[4], "S"), angle(f[5], f[6], "W")))
            elif kind == "GGA":
                if f[6] in ("", "0") or date is None:
                    continue
                tod = tod_of(f[1])
                day = date + (day_ms if tod + day_ms // 2 < date_tod else 0)
                fixes.setdefault(day + tod, (angle(f[2], f[3], "S"), angle(f[4], f[5], "W")))
        except (ValueError, IndexError):
            continue
    t = np.array(sorted(fixes))
    return t, np.array([fixes[k][0] for k in t]), np.array([fixes[k][1] for k in t])


def interp_gap(t, x, at, max_gap_ms):
    out = np.interp(at, t, x)
    i = np.searchsorted(t, at, side="left")
    exact = (i < len(t)) & (t[np.minimum(i, len(t) - 1)] == at)
    inside = (i > 0) & (i < len(t))
    gap = np.where(inside, t[np.minimum(i, len(t) - 1)] - t[np.maximum(i - 1, 0)], np.inf)
    return np.where(exact | (inside & (gap <= max_gap_ms)), out, np.nan)


def process(args):
    utc, a, c, a_wl, c_wl = read_data(args.data)
    order = np.argsort(utc, kind="stable")
    utc, a, c = utc[order], a[order], c[order]
    ct, cs = read_switch_log(args.switch_log)
    period = np.searchsorted(ct, utc, side="right") - 1
    known = period >= 0
    since = utc - ct[np.maximum(period, 0)]
    flushed = since < args.flush * 1000
    filtered = known & ~flushed & (cs[np.maximum(period, 0)] == 1)
    total = known & ~flushed & (cs[np.maximum(period, 0)] == 0)

    mids, ra, rc = [], [], []
    for p in np.unique(period[filtered]):
        m = filtered & (period == p)
        tt = utc[m]
        mids.append(tt[0] + (tt[-1] - tt[0]) // 2)
        ra.append(np.median(a[m], axis=0))
        rc.append(np.median(c[m], axis=0))
    if not mids:
        sys.exit("no filtered period")
    mids = np.array(mids, dtype=np.float64)
    ra, rc = np.array(ra), np.array(rc)
    tt = utc[total].astype(np.float64)
    ap = a[total] - np.column_stack([np.interp(tt, mids, ra[:, i]) for i in range(a.shape[1])])
    cp = c[total] - np.column_stack([np.interp(tt, mids, rc[:, i]) for i in range(c.shape[1])])
    r = int(np.argmin(np.abs(a_wl - 715.0)))
    bp = cp - ap
    br = bp[:, r:r + 1]
    with np.errstate(divide="ignore", invalid="ignore"):
        ap = np.where(np.abs(br) > 1e-9, ap - ap[:, r:r + 1] * bp / br, np.nan)

    size = int(round(args.bin * 1000))
    key = (utc[total] + size // 2) // size
    names_a = ["ap" + format(w, "g") for w in a_wl]
    names_c = ["cp" + format(w, "g") for w in c_wl]
    frame = pd.DataFrame(np.hstack([ap, cp]), columns=names_a + names_c)
    frame["key"] = key
    groups = frame.groupby("key", sort=True)
    med, sd, count = groups.median(), groups.std(ddof=1), groups.size()
    keep = count >= args.min_count
    med, sd, count = med[keep], sd[keep], count[keep]
    time = med.index.to_numpy() * size

    blue, peak, red = (int(np.argmin(np.abs(a_wl - w))) for w in (650.0, 676.0, 715.0))
    apm = med[names_a].to_numpy()
    wb = (a_wl[red] - a_wl[peak]) / (a_wl[red] - a_wl[blue])
    wr = (a_wl[peak] - a_wl[blue]) / (a_wl[red] - a_wl[blue])
    height = apm[:, peak] - (apm[:, blue] * wb + apm[:, red] * wr)
    with np.errstate(invalid="ignore"):
        chl = np.where(height >= 0, 157.0 * np.power(np.maximum(height, 0), 1.22), np.nan)

    out = pd.DataFrame({"time": pd.to_datetime(time, unit="ms", utc=True).strftime("%Y-%m-%dT%H:%M:%SZ")})
    if args.nmea:
        ft, lat, lon = nmea_fixes(args.nmea)
        out["lat"] = interp_gap(ft, lat, time, args.max_gps_gap * 1000)
        out["lon"] = interp_gap(ft, lon, time, args.max_gps_gap * 1000)
    else:
        out["lat"] = np.nan
        out["lon"] = np.nan
    out["count"] = count.to_numpy()
    out["chl_lh"] = chl
    if args.tsg:
        tsg = pd.read_csv(args.tsg)
        cols = {c.lower(): c for c in tsg.columns}
        tt = utc_ms(tsg[cols.get("utc", cols.get("time"))])
        o = np.argsort(tt, kind="stable")
        out["temperature"] = interp_gap(tt[o], tsg[cols["temperature"]].to_numpy()[o], time, args.max_gps_gap * 1000)
        out["salinity"] = interp_gap(tt[o], tsg[cols["salinity"]].to_numpy()[o], time, args.max_gps_gap * 1000)
    values = pd.concat([med.reset_index(drop=True), sd.add_suffix("_sd").reset_index(drop=True)], axis=1)
    values.columns = names_a + names_c + ["ap_sd" + n[2:] for n in names_a] + ["cp_sd" + n[2:] for n in names_c]
    pd.concat([out, values], axis=1).to_csv(args.output, index=False, float_format="%.8g", na_rep="NaN")


def compare(ours, theirs):
    a = pd.read_csv(ours, comment="#")
    b = pd.read_csv(theirs)
    if len(a) != len(b) or list(a["time"]) != list(b["time"]):
        print(f"the bins differ: {len(a)} and {len(b)}")
        return 1
    worst = 0.0
    for col in a.columns:
        if col == "time" or col not in b.columns:
            continue
        x, y = a[col].to_numpy(dtype=float), b[col].to_numpy(dtype=float)
        both = np.isfinite(x) & np.isfinite(y)
        if (np.isfinite(x) != np.isfinite(y)).any():
            print(f"{col}: missing values differ")
            return 1
        if both.any():
            worst = max(worst, float(np.max(np.abs(x[both] - y[both]) / np.maximum(np.abs(y[both]), 1e-3))))
    print(f"largest relative difference {worst:.2g}")
    return 0 if worst < 1e-6 else 1


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--compare":
        return compare(sys.argv[2], sys.argv[3])
    p = argparse.ArgumentParser()
    p.add_argument("data")
    p.add_argument("--switch-log", required=True)
    p.add_argument("--nmea")
    p.add_argument("--tsg")
    p.add_argument("--flush", type=float, default=120)
    p.add_argument("--bin", type=float, default=60)
    p.add_argument("--min-count", type=int, default=10)
    p.add_argument("--max-gps-gap", type=float, default=60)
    p.add_argument("-o", "--output", required=True)
    process(p.parse_args())
    return 0


if __name__ == "__main__":
    sys.exit(main())
