# Sourced by the build scripts: how many compilers (and test programs) run at once.
# GCODE2XML_JOBS sets fewer (or more); by default every core of the machine.
jobs=${GCODE2XML_JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0) echo "GCODE2XML_JOBS must be a positive number, not '$jobs'" >&2; exit 2 ;;
esac
