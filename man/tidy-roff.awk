# Tidies the paragraph breaks of scdoc's output: none around a section heading, and a break
# that scdoc puts just inside the end of an indented block goes just after it.
/^\.(SH|SS) / { held = 0; print; after_heading = 1; next }
/^\.P$/ { if (!after_heading) held = 1; next }
/^\.RE$/ { print; next }
{ if (held) print ".P"; held = 0; after_heading = 0; print }
