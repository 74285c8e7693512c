#!/usr/bin/env python3
"""The yardstick for the fitted temperature: the same fit done the obvious numpy way.

    numpy_fit.py INPUT --ctd CTD [--compare PROCESSED]

reads a hyperspectral instrument file and its CTD file with pandas, takes each sample's salinity
from the CTD record nearest in time, and fits each sample's temperature as

    veltrax-cli process INPUT -o PROCESSED --ctd CTD --temp fit --saln ctd

does: the T that minimises the sum over the a wavelengths from 700 to 750 nm of
|a'(i) - a'(r) b(i) / b(r)|, by a scan of -5 to 45 degrees in half degrees and golden-section
search to 0.001 degrees around the best point, every sample at once. It prints how long the fit
took (reading the files is not counted). With --compare it checks the fitted temperatures against
the T_fit column of the processed file.
"""

import argparse
import sys
import time

import numpy as np
import pandas as pd

from pandas_process import CTD_COLUMNS, DEFAULT_TABLE, coefficient_rows, read_header

LO, HI, STEP, TOL = -5.0, 45.0, 0.5, 0.001
GOLDEN = 0.6180339887498949


def cost(t, A, B, Ar, Br, ga, gb, ga_r, gb_r, tref):
    """The cost of every sample, each at its own temperature t (one value per sample)."""
    x = (t - tref)[:, None]
    q = (Ar - ga_r * x[:, 0]) / (Br - gb_r * x[:, 0])
    return np.abs((A - ga * x) - q[:, None] * (B - gb * x)).sum(axis=1)


def fit(A, B, Ar, Br, ga, gb, ga_r, gb_r, tref):
    n = len(Ar)
    args = (A, B, Ar, Br, ga, gb, ga_r, gb_r, tref)
    grid = np.append(np.arange(LO, HI, STEP), HI)
    best_f = np.full(n, np.inf)
    best_t = np.zeros(n)
    for t in grid:
        f = cost(np.full(n, t), *args)
        better = f < best_f
        best_f[better] = f[better]
        best_t[better] = t
    lo = np.maximum(LO, best_t - STEP)
    hi = np.minimum(HI, best_t + STEP)
    c = hi - GOLDEN * (hi - lo)
    d = lo + GOLDEN * (hi - lo)
    fc, fd = cost(c, *args), cost(d, *args)
    while np.any(hi - lo > TOL):
        # Each sample gives up one side and needs the cost at one new point.
        left = fc < fd
        hi = np.where(left, d, hi)
        lo = np.where(left, lo, c)
        new_c = np.where(left, hi - GOLDEN * (hi - lo), d)
        new_d = np.where(left, c, lo + GOLDEN * (hi - lo))
        f_new = cost(np.where(left, new_c, new_d), *args)
        fc, fd = np.where(left, f_new, fd), np.where(left, fc, f_new)
        c, d = new_c, new_d
    t = np.where(fc <= fd, c, d)
    return np.where(np.minimum(fc, fd) <= best_f, t, best_t)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("input")
    ap.add_argument("--ctd", required=True)
    ap.add_argument("--compare", help="processed file with a T_fit column")
    ap.add_argument("--table", default=str(DEFAULT_TABLE))
    ap.add_argument("--scat-wl", type=float, default=715.0)
    args = ap.parse_args()

    tcal, c_wl, a_wl, skip = read_header(args.input)
    n_wl = len(a_wl)
    data = pd.read_csv(args.input, sep="\t", header=None, skiprows=skip, dtype=np.float64, engine="c").to_numpy()
    ctd = pd.read_csv(args.ctd, header=None, skiprows=2, names=CTD_COLUMNS, dtype=np.float64)
    table = pd.read_csv(args.table, dtype=np.float64)
    times = data[:, 0]
    c_raw = data[:, 1 : 1 + n_wl]
    a_raw = data[:, 1 + n_wl : 1 + 2 * n_wl]
    merged = pd.merge_asof(
        pd.DataFrame({"time_ms": times}), ctd.sort_values("time_ms"), on="time_ms", direction="nearest"
    )
    S = merged["salinity"].to_numpy()[:, None]
    rows_a = coefficient_rows(table, a_wl)
    rows_c = coefficient_rows(table, c_wl)

    t0 = time.perf_counter()
    r = int(np.argmin(np.abs(a_wl - args.scat_wl)))
    nir = [i for i in np.flatnonzero((a_wl >= 700) & (a_wl <= 750)) if i != r]
    if len(nir) + (1 if 700 <= a_wl[r] <= 750 else 0) < 3:
        sys.exit("fewer than 3 a wavelengths from 700 to 750 nm")
    psi_t_a = rows_a["psi_t"].to_numpy()
    psi_t_c = rows_c["psi_t"].to_numpy()
    a_fixed = a_raw - rows_a["psi_s_a"].to_numpy() * S
    b_fixed = (c_raw - rows_c["psi_s_c"].to_numpy() * S) - a_fixed
    ga, gb = psi_t_a, psi_t_c - psi_t_a
    t_fit = fit(a_fixed[:, nir], b_fixed[:, nir], a_fixed[:, r], b_fixed[:, r], ga[nir], gb[nir], ga[r], gb[r], tcal)
    seconds = time.perf_counter() - t0
    print(f"samples: {len(times)}  wavelengths: {n_wl}  near infrared: {len(nir) + 1}")
    print(f"fit: {seconds:.3f} s")

    if args.compare:
        theirs = pd.read_csv(args.compare, sep="\t", skiprows=20, usecols=["T_fit"])["T_fit"].to_numpy()
        diff = np.abs(theirs - t_fit)
        print(f"largest difference from {args.compare}: {diff.max():.4f} degrees (tolerance of each: {TOL})")
        if diff.max() > 2 * TOL + 1e-9:
            sys.exit("the fits differ")


if __name__ == "__main__":
    main()
