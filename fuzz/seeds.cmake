# Seed folders of the fuzz targets; missing folders are skipped.
set(KV_FUZZ_SEEDS_bmp "${KV_CORPUS_DIR}/bmpsuite/g")
set(KV_FUZZ_SEEDS_png "${KV_CORPUS_DIR}/pngsuite")
