// The file engine's modules are added beside this file.
