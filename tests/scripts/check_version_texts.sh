#!/bin/sh
# The version written out by hand where the build cannot write it is the
# project's: check_version_texts.sh VERSION SOURCE. The manual pages name it
# in their header ("Spanwick 1.1"), the manifest as four numbers (1.1.0.0).
version="$1"
source="$2"
status=0
for page in "$source"/doc/*.1; do
  grep -q "^\.TH .* \"Spanwick $version\" " "$page" || {
    echo "$page: its header does not name Spanwick $version: $(grep '^\.TH' "$page")"
    status=1
  }
done
four="$(echo "$version.0.0.0" | cut -d. -f1-4)"
grep -q "name=\"Spanwick\" version=\"$four\"" "$source/res/spanwick.manifest" || {
  echo "res/spanwick.manifest: its assembly is not version $four: $(grep -o 'version="[0-9.]*"' "$source/res/spanwick.manifest")"
  status=1
}
exit $status
