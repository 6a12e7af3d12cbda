# The same conversion as gcode2xml, written as a user would write it in awk: lines that begin
# with G0 or G1 (G00, G01, G1X5; not G02, G04, G10, G17) become Linear elements with the running
# X, Y, Z and F values.
BEGIN {
    if (vel == "") vel = "100"
    if (acc == "") acc = "40"
    x = "0"; y = "0"; z = "0"; n = 0
    printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Program>\r\n<Header /> \r\n"
}
{
    line = tolower($0)
    sub(/^[ \t\r]+/, "", line)
    sub(/[ \t\r]+$/, "", line)
    if (line !~ /^g0*1?(\.0*([^0-9]|$)|[^0-9.]|$)/ || line ~ /^g[^01]/) next
    words = split(line, w, " ")
    for (i = 1; i <= words; i++) {
        if (substr(w[i], 1, 1) == ";") break
        if (length(w[i]) < 2) continue
        c = substr(w[i], 1, 1); v = substr(w[i], 2)
        if (c == "x") x = v; else if (c == "y") y = v; else if (c == "z") z = v; else if (c == "f") vel = v
    }
    n++
    gsub(/,/, ".", x); gsub(/,/, ".", y); gsub(/,/, ".", z)
    printf "<Linear AbortCondition=\"False\" Nr=\"%d\" Source=\"Numerical\" vel=\"%s\" acc=\"%s\" smooth=\"0\" x=\"%s\" y=\"%s\" z=\"%s\" a=\"0\" b=\"0\" c=\"0\" e1=\"0\" e2=\"0\" e3=\"0\" Descr=\"\" />\r\n", n, vel, acc, x, y, z
}
END { printf "</Program>\r\n" }
