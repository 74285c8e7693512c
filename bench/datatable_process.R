#!/usr/bin/env Rscript
# The yardstick for `veltrax-cli process` in R: the same job done the data.table way.
#
#     Rscript datatable_process.R INPUT -o OUT --ctd CTD [--check PROCESSED]
#
# does what
#
#     veltrax-cli process INPUT -o OUT --ctd CTD --temp ctd --saln ctd --scat baseline
#
# does to a hyperspectral instrument file: fread the data lines, join the CTD profile to every
# sample by nearest time (a rolling join), correct a and c for temperature and salinity with
# the coefficient table, subtract the a value at the reference wavelength, fwrite tab-separated
# lines (fwrite's own number format, up to 15 significant digits). fread and fwrite run on
# every core. It prints how long reading, correcting and writing took.
#
# --check PROCESSED compares the corrected values with a file veltrax-cli wrote from the same
# input and exits with status 1 when any differs by more than its ten printed digits allow.

suppressPackageStartupMessages(library(data.table))

args <- commandArgs(trailingOnly = TRUE)
usage <- "usage: Rscript datatable_process.R INPUT -o OUT --ctd CTD [--table TABLE] [--scat-wl NM] [--check PROCESSED]"
script_dir <- local({
  file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
  if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else "."
})
opt <- list(table = file.path(script_dir, "..", "resources", "ts_table.csv"), scat_wl = 715, check = NA)
input <- NA
i <- 1
while (i <= length(args)) {
  a <- args[i]
  if (a %in% c("-o", "--output", "--ctd", "--table", "--scat-wl", "--check")) {
    if (i == length(args)) stop(usage)
    v <- args[i + 1]
    if (a %in% c("-o", "--output")) opt$output <- v
    else if (a == "--ctd") opt$ctd <- v
    else if (a == "--table") opt$table <- v
    else if (a == "--scat-wl") opt$scat_wl <- as.numeric(v)
    else opt$check <- v
    i <- i + 2
  } else {
    input <- a
    i <- i + 1
  }
}
if (is.na(input) || is.null(opt$output) || is.null(opt$ctd)) stop(usage)

setDTthreads(0)  # every core; data.table's default is half of them
t0 <- Sys.time()

# Header: factory calibration temperature on line 5 ("tcal: 21.3 C, ..."), then one line per
# wavelength pair ("C400<TAB>A400.2<TAB>..."), and the data after the "Time(ms)" label line.
head_lines <- readLines(input, n = 1000, warn = FALSE, encoding = "latin1")
tcal <- as.numeric(sub("^tcal:[[:space:]]*([-+0-9.eE]+).*$", "\\1", head_lines[5]))
wl_lines <- grep("^[Cc][0-9.]+\t[Aa][0-9.]+", head_lines, value = TRUE)
c_wl <- as.numeric(sub("^[Cc]([0-9.]+)\t.*$", "\\1", wl_lines))
a_wl <- as.numeric(sub("^[Cc][0-9.]+\t[Aa]([0-9.]+).*$", "\\1", wl_lines))
label <- grep("^Time", head_lines)[1]
if (is.na(label) || !length(c_wl)) stop(input, ": not a hyperspectral instrument file")
n <- length(a_wl)

data <- fread(input, skip = label, header = FALSE, sep = "\t", colClasses = "numeric")
ctd <- fread(opt$ctd, skip = 2, header = FALSE, sep = ",",
             col.names = c("time_ms", "pressure", "temperature", "conductivity", "salinity"))
table <- fread(opt$table)
t1 <- Sys.time()

# Nearest CTD record in time for every sample; of two equally near, the earlier.
samples <- data.table(time_ms = data[[1]])
merged <- ctd[samples, on = "time_ms", roll = "nearest"]

# The last coefficient row at or below each wavelength (the first row below the table).
row_of <- function(wl) pmax(findInterval(wl, table$wavelength), 1L)
ra <- row_of(a_wl)
rc <- row_of(c_wl)
psi_t_c <- table$psi_t[rc]
psi_s_c <- table$psi_s_c[rc]
psi_t_a <- table$psi_t[ra]
psi_s_a <- table$psi_s_a[ra]
dT <- merged$temperature - tcal
S <- merged$salinity
# Column by column, in place (data.table's set), in the same order of operations as veltrax's
# corrections, so the two agree to the last bit. Columns: time, n c, n a, then the meter's
# temperature, a spare and pressure, which the CTD's temperature, salinity and pressure replace.
for (j in seq_len(n)) set(data, j = 1L + j, value = data[[1L + j]] - (psi_t_c[j] * dT + psi_s_c[j] * S))
r <- which.min(abs(a_wl - opt$scat_wl))
a_col <- function(j) 1L + n + j
baseline <- data[[a_col(r)]] - (psi_t_a[r] * dT + psi_s_a[r] * S)
for (j in seq_len(n)) set(data, j = a_col(j), value = data[[a_col(j)]] - ((psi_t_a[j] * dT + psi_s_a[j] * S) + baseline))
extra <- (2L * n + 2L):ncol(data)
if (length(extra) < 3) stop(input, ": data lines without the meter's temperature and pressure columns")
set(data, j = extra[1], value = merged$temperature)
set(data, j = extra[2], value = merged$salinity)
set(data, j = extra[3], value = merged$pressure)
if (length(extra) > 3) data[, (extra[-(1:3)]) := NULL]
out <- data
setnames(out, c("Time(ms)", paste0("c", format(c_wl, trim = TRUE, drop0trailing = TRUE)),
                paste0("a", format(a_wl, trim = TRUE, drop0trailing = TRUE)), "temp", "saln", "pres"))
t2 <- Sys.time()

fwrite(out, opt$output, sep = "\t")
t3 <- Sys.time()

secs <- function(x) sprintf("%8.3f s", as.numeric(x, units = "secs"))
cat(sprintf("samples: %d  wavelengths: %d  threads: %d\n", nrow(out), n, getDTthreads()))
cat("read:   ", secs(t1 - t0), "\n")
cat("correct:", secs(t2 - t1), "\n")
cat("write:  ", secs(t3 - t2), "\n")
cat("total:  ", secs(t3 - t0), "\n")

if (!is.na(opt$check)) {
  # veltrax-cli's processed file: a 20-line header, the labels, then the data with a tab at
  # the end of each line (an empty last column here).
  ours <- fread(opt$check, skip = 20, header = TRUE, sep = "\t")
  ours <- ours[, seq_len(ncol(out)), with = FALSE]
  if (nrow(ours) != nrow(out)) {
    cat(sprintf("check: %d lines in %s, %d here\n", nrow(ours), opt$check, nrow(out)))
    quit(status = 1)
  }
  x <- as.matrix(ours)
  y <- as.matrix(out)
  # Ten significant digits are within half a unit of the tenth digit of the value.
  rel <- abs(x - y) / pmax(abs(y), 1e-300)
  worst <- max(rel, na.rm = TRUE)
  same_na <- identical(is.na(x), is.na(y))
  cat(sprintf("check: %d values, largest relative difference %.3g (allowed 5e-10)%s\n",
              length(x), worst, if (same_na) "" else ", missing values differ"))
  if (!(worst <= 5.0001e-10 && same_na)) quit(status = 1)
}
