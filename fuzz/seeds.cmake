# Seed folders of the fuzz targets; missing folders are skipped.
set(KV_FUZZ_SEEDS_bmp "${KV_CORPUS_DIR}/bmpsuite/g")
set(KV_FUZZ_SEEDS_gif "${CMAKE_CURRENT_SOURCE_DIR}/seeds/gif")
set(KV_FUZZ_SEEDS_tga "${CMAKE_CURRENT_SOURCE_DIR}/seeds/tga")
set(KV_FUZZ_SEEDS_pcx "${CMAKE_CURRENT_SOURCE_DIR}/seeds/pcx")
set(KV_FUZZ_SEEDS_sgi "${CMAKE_CURRENT_SOURCE_DIR}/seeds/sgi")
set(KV_FUZZ_SEEDS_pnm "${CMAKE_CURRENT_SOURCE_DIR}/seeds/pnm")
set(KV_FUZZ_SEEDS_cel "${CMAKE_CURRENT_SOURCE_DIR}/seeds/cel")
