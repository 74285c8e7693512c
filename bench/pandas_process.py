#!/usr/bin/env python3
"""The yardstick for `veltrax-cli process`: the same job done the obvious pandas/numpy way.

    pandas_process.py INPUT -o OUT --ctd CTD

does what

    veltrax-cli process INPUT -o OUT --ctd CTD --temp ctd --saln ctd --scat baseline

does to a hyperspectral instrument file: merge the CTD by nearest time, correct a and c for
temperature and salinity, subtract the a value at the reference wavelength, write tab-separated
lines with ten significant digits. Only the header of the output differs. It prints how long
reading, correcting and writing took.
"""

import argparse
import resource
import sys
import time
from pathlib import Path

import numpy as np
import pandas as pd

DEFAULT_TABLE = Path(__file__).resolve().parent.parent / "resources" / "ts_table.csv"
CTD_COLUMNS = ["time_ms", "pressure", "temperature", "conductivity", "salinity"]


def read_header(path):
    """Factory calibration temperature, c and a wavelengths, and the number of header lines."""
    with open(path, encoding="latin-1") as f:
        lines = [f.readline() for _ in range(11)]
        tcal = float(lines[4].split()[1])  # "tcal: 21.3 C, factory calibration"
        c_wl, a_wl = [], []
        line = f.readline()
        while line[:1] in ("C", "c"):
            fields = line.split("\t")
            c_wl.append(float(fields[0][1:]))
            a_wl.append(float(fields[1][1:]))
            line = f.readline()
        # After the wavelength lines: two comment lines, then the column labels.
        f.readline()
        label = f.readline()
    if not label.startswith("Time"):
        sys.exit(f"{path}: not a hyperspectral instrument file (no column labels where expected)")
    return tcal, np.array(c_wl), np.array(a_wl), 1 + 10 + len(c_wl) + 3


def coefficient_rows(table, wavelengths):
    # The table ascends; the last row at or below each wavelength applies (the first row below
    # the table's range).
    idx = np.searchsorted(table["wavelength"].to_numpy(), wavelengths, side="right") - 1
    return table.iloc[np.clip(idx, 0, None)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("input")
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--ctd", required=True)
    ap.add_argument("--table", default=str(DEFAULT_TABLE), help="coefficient table (default: %(default)s)")
    ap.add_argument("--scat-wl", type=float, default=715.0)
    args = ap.parse_args()

    t0 = time.perf_counter()
    tcal, c_wl, a_wl, skip = read_header(args.input)
    n = len(a_wl)
    data = pd.read_csv(args.input, sep="\t", header=None, skiprows=skip, dtype=np.float64, engine="c")
    ctd = pd.read_csv(args.ctd, header=None, skiprows=2, names=CTD_COLUMNS, dtype=np.float64)
    table = pd.read_csv(args.table, dtype=np.float64)
    t1 = time.perf_counter()

    raw = data.to_numpy()
    times = raw[:, 0]
    c_raw = raw[:, 1 : 1 + n]
    a_raw = raw[:, 1 + n : 1 + 2 * n]
    merged = pd.merge_asof(
        pd.DataFrame({"time_ms": times}), ctd.sort_values("time_ms"), on="time_ms", direction="nearest"
    )
    temp = merged["temperature"].to_numpy()
    saln = merged["salinity"].to_numpy()
    pres = merged["pressure"].to_numpy()

    rows_a = coefficient_rows(table, a_wl)
    rows_c = coefficient_rows(table, c_wl)
    dT = (temp - tcal)[:, None]
    S = saln[:, None]
    # Same order of operations as the C++ core, so the two outputs agree to the last digit.
    k_a = rows_a["psi_t"].to_numpy() * dT + rows_a["psi_s_a"].to_numpy() * S
    k_c = rows_c["psi_t"].to_numpy() * dT + rows_c["psi_s_c"].to_numpy() * S
    r = int(np.argmin(np.abs(a_wl - args.scat_wl)))
    baseline = (a_raw[:, r] - k_a[:, r])[:, None]
    a = a_raw - (k_a + baseline)
    c = c_raw - k_c

    names = ["Time(ms)"] + [f"c{w:g}" for w in c_wl] + [f"a{w:g}" for w in a_wl] + ["temp", "saln", "pres"]
    out = pd.DataFrame(np.column_stack([times, c, a, temp, saln, pres]), columns=names, copy=False)
    t2 = time.perf_counter()

    out.to_csv(args.output, sep="\t", float_format="%.10g", index=False)
    t3 = time.perf_counter()

    peak_mib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"samples: {len(out)}  wavelengths: {n}")
    print(f"read:    {t1 - t0:8.3f} s")
    print(f"correct: {t2 - t1:8.3f} s")
    print(f"write:   {t3 - t2:8.3f} s")
    print(f"total:   {t3 - t0:8.3f} s   peak RSS {peak_mib:.1f} MiB")


if __name__ == "__main__":
    main()
