# Shared by the bundle's commands.
strong() { printf '**%s**' "$1"; }
to_html() { sed 's|.*|<p>&</p>|'; }
