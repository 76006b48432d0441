// The translation unit that compiles the shared precompiled header (see orvane_pch in cmake/).
