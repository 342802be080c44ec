// The table of the small tree: it tries the sweep.
{"Disc", "Sweep", false, {0, 1000}, read}
