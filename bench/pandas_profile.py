#!/usr/bin/env python3
"""The CTD time lag, cast splitting and binning as a user would do them in numpy and pandas, timed
from inside (loading is left out), on the files bench/run_profile_bench.sh makes:

    pandas_profile.py RAW.txt CTD.csv CORRECTED.dat VX_BINNED.dat

RAW.txt is the instrument file (its time and pressure columns give the meter's pressure), CTD.csv
the CTD file, CORRECTED.dat the processed file of the same cast with the CTD merged, and
VX_BINNED.dat what `veltrax-cli process CORRECTED.dat --bin-depth 1` wrote from it: the pandas
medians, standard deviations and counts are checked against it and its _sd file.
"""
import sys
import time

import numpy as np
import pandas as pd


def timed(label, fn, runs=3):
    """The fastest of `runs`: wall time, and the CPU time beside it (steadier on a busy machine)."""
    best = None
    for _ in range(runs):
        t0, c0 = time.perf_counter(), time.process_time()
        out = fn()
        dt, dc = time.perf_counter() - t0, time.process_time() - c0
        best = (dt, dc) if best is None or dt < best[0] else best
    print(f"{label:<42} {best[0] * 1000:9.1f} ms wall {best[1] * 1000:9.1f} ms CPU")
    return out


def read_processed(path):
    return pd.read_csv(path, sep="\t", skiprows=20, header=0, index_col=False).dropna(axis=1, how="all")


def bin_by(df, key, stat):
    g = df.groupby(key)
    return getattr(g, stat)(), g.std(), g.size()


def lag_numpy(t, p, u, q, step=500.0, max_lag=120000.0):
    """Normalised cross-correlation on a common grid, one lag per grid step."""
    grid = np.arange(t[0], t[-1], step)
    x = np.interp(grid, t, p)
    ctd_grid = np.arange(u[0], u[-1], step)
    y = np.interp(ctd_grid, u, q)
    best = (-2.0, 0.0)
    for k in range(-int(max_lag / step), int(max_lag / step) + 1):
        lag = k * step
        # CTD time = meter time - lag
        yy = np.interp(grid - lag, ctd_grid, y, left=np.nan, right=np.nan)
        ok = ~np.isnan(yy)
        if ok.sum() < len(grid) // 2:
            continue
        r = np.corrcoef(x[ok], yy[ok])[0, 1]
        if r > best[0]:
            best = (r, lag)
    return best


def split_pandas(time_ms, pres, window="10s", min_speed=0.05):
    s = pd.Series(pres, index=pd.to_datetime(time_ms, unit="ms"))
    smooth = s.rolling(window, center=True).mean()
    speed = smooth.diff() / (s.index.to_series().diff().dt.total_seconds())
    return np.where(speed > min_speed, 1, np.where(speed < -min_speed, -1, 0))


def main():
    raw_path, ctd_path, corrected_path, vx_binned = sys.argv[1:5]
    with open(raw_path) as f:
        labels = next(i for i, line in enumerate(f) if line.startswith("Time(ms)"))
    raw = pd.read_csv(raw_path, sep="\t", skiprows=labels, header=0, index_col=False,
                      usecols=["Time(ms)", "Depth(dbar)"])
    t = raw["Time(ms)"].to_numpy(float)
    p = raw["Depth(dbar)"].to_numpy(float)
    ctd = pd.read_csv(ctd_path, comment="#", header=None).to_numpy(float)
    df = read_processed(corrected_path)
    print(f"{len(df)} samples, {df.shape[1]} columns (numpy {np.__version__}, pandas {pd.__version__})")

    r, lag = timed("lag: numpy cross-correlation, 500 ms grid", lambda: lag_numpy(t, p, ctd[:, 0], ctd[:, 1]), runs=1)
    print(f"  estimate {lag:.0f} ms, r = {r:.4f}")
    timed("casts: pandas rolling 10 s, centred", lambda: split_pandas(df["Time(ms)"].to_numpy(), df["pres"].to_numpy()))
    key = np.floor(df["pres"].to_numpy() + 0.5)
    med, sd, count = timed("bins: 1 dbar, median + std + count", lambda: bin_by(df, key, "median"))
    timed("bins: 1 dbar, mean + std + count", lambda: bin_by(df, key, "mean"))
    tkey = np.floor(df["Time(ms)"].to_numpy() / 10000.0 + 0.5)
    timed("bins: 10 s, median + std + count", lambda: bin_by(df, tkey, "median"))

    # The same bins from veltrax-cli.
    vx = read_processed(vx_binned)
    vx_sd = read_processed(vx_binned.rsplit(".", 1)[0] + "_sd." + vx_binned.rsplit(".", 1)[1])
    # The loader of processed files does not read the salinity column back.
    cols = [c for c in df.columns if c not in ("Time(ms)", "saln")]
    ok = len(vx) == len(med)
    ok = ok and np.array_equal(vx_sd["Count"].to_numpy(), count.to_numpy())
    if ok:
        dm = np.nanmax(np.abs(vx[cols].to_numpy() - med[cols].to_numpy()) / np.maximum(np.abs(med[cols].to_numpy()), 1e-300))
        ds = np.nanmax(np.abs(vx_sd[cols].to_numpy() - sd[cols].to_numpy()) / np.maximum(np.abs(sd[cols].to_numpy()), 1e-300))
        print(f"veltrax-cli bins: {len(vx)}, counts equal; largest relative difference: medians {dm:.1e}, sd {ds:.1e}")
        ok = dm < 1e-9 and ds < 1e-8
    print("bins agree" if ok else "bins DIFFER between veltrax-cli and pandas")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
