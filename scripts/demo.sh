#!/usr/bin/env bash
# The connector service's main job on the demo database, from a clean clone:
# installs what is missing, builds the service, makes a program folder with the demo Retail Pro 9
# database and a configuration of two inventory feeds (one run at once, chunked, through an XSLT
# stylesheet and zipped; one every minute) and a Custom SQL feed writing CSV (run at once), runs
# "Norvo9Service console" until its first run has completed, stops it, and shows the batch files it
# wrote.
# NORVO_DEMO_DIR moves the demo folder (default: build/demo in this clone).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo=${NORVO_DEMO_DIR:-$root/build/demo}
program=$demo/program

bash "$root/scripts/install-deps.sh"

echo "=== building the service and the configurator"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target Norvo9Service Norvo9Configurator norvo-demo-db

echo "=== making the program folder $program"
rm -rf "$demo"
mkdir -p "$program/Batch" "$demo/registry" "$demo/programdata"
cp "$root/build/release/connector/Norvo9Service" "$program/"
cp "$root/build/release/configurator/Norvo9Configurator" "$program/"
"$root/build/release/bin/norvo-demo-db" "$program/RetailPro9.db" --items 120 --quiet

# The settings the service reads from its registry: the embedded database, no start-up wait,
# and the support service on this machine (nothing listens there in the demo).
settings=$demo/registry/SOFTWARE/BrevikSoftware/NorvoV9/Settings
mkdir -p "$settings"
cat > "$settings/values.ini" <<EOF
DatabaseDriver=SQLite
DatabaseFile=$program/RetailPro9.db
OracleSettleSeconds=0
SupportHost=127.0.0.1
SupportPort=9
EOF

cat > "$program/demo-products.xslt" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="yes"/>
  <xsl:template match="/InventoryItems">
    <Products>
      <xsl:for-each select="InventoryItem">
        <Product sid="{ATT[@id='Item Sid']}" alu="{ATT[@id='ALU']}">
          <Name><xsl:value-of select="ATT[@id='Description1']"/></Name>
          <Price><xsl:value-of select="ATT[@id='Invn Price']"/></Price>
        </Product>
      </xsl:for-each>
    </Products>
  </xsl:template>
</xsl:stylesheet>
EOF

# The configuration file as the configurator writes it (attributes left out take their defaults).
attributes='      <attributes>
        <attribute name="Item Sid" alias="" order="1" />
        <attribute name="ALU" alias="" order="2" />
        <attribute name="Description1" alias="" order="3" />
        <attribute name="Invn Price" alias="" order="4" />
        <attribute name="Modified Date" alias="" order="5" />
      </attributes>'
days='      <days day0="" day1="" day2="" day3="" day4="" day5="" day6="" />'
cat > "$program/NorvoConnector.xml" <<EOF
<config
  sleepbegin="-1.000000"
  sleepend="0.000000"
  loglevel="5"
  >
  <feeds>
    <feed
      enabled="True"
      tablename="Inventory"
      description="Demo stock, zipped"
      schedtype="0"
      scaninterval="1440"
      format="3"
      runimmediate="True"
      xsltfilename="$program/demo-products.xslt"
      clientids="1.1=DEMO1;1.2=DEMO2"
      chunkexport="True"
      chunksize="50"
      zipfilebeforetransmit="True"
      filenamespec="[CLIENTID]_[DATE]_[TIME]"
      lastrun="12/30/1899 00:00:00"
      >
$days
$attributes
      <customcolumns>
      </customcolumns>
    </feed>
    <feed
      enabled="True"
      tablename="Inventory"
      description="Demo stock every minute"
      schedtype="0"
      scaninterval="1"
      format="1"
      runimmediate="False"
      clientids="2.1=DEMO3"
      filenamespec="[CLIENTID]_[DESCRIPTION]_[DATE]"
      lastrun="12/30/1899 00:00:00"
      >
$days
$attributes
      <customcolumns>
      </customcolumns>
    </feed>
    <feed
      enabled="True"
      tablename="Custom SQL"
      description="Demo customers changed since the last run"
      schedtype="0"
      scaninterval="1440"
      format="0"
      runimmediate="True"
      clientids="1.1=DEMOSQL"
      filenamespec="[CLIENTID]_[DATE]_[TIME]"
      customsql="select to_char(cust_sid) CUST_SID, to_char(cust_id) CUST_ID, first_name FIRST_NAME, last_name LAST_NAME, email_addr EMAIL, modified_date MODIFIED_DATE from customer where sbs_no = 1 and active = 1 and modified_date &gt; [LASTPROCESSDATETIME] order by cust_sid"
      lastrun="01/31/2024 08:00:00"
      >
$days
      <attributes>
      </attributes>
      <customcolumns>
      </customcolumns>
    </feed>
  </feeds>
</config>
EOF
chmod 600 "$program/NorvoConnector.xml"

export NORVO_REGISTRY_ROOT=$demo/registry
export PROGRAMDATA=$demo/programdata
logdir=$PROGRAMDATA/BrevikSoftware/Corvane/Logs

echo "=== running Norvo9Service console until its first run has completed"
"$program/Norvo9Service" console > "$demo/console.out" 2>&1 &
pid=$!
finished=0
for _ in $(seq 1 240); do
  if grep -qs "======Run completed=======" "$logdir"/Norvo9Service_*.log; then finished=1; break; fi
  if ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.5
done
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" || true
if [[ $finished != 1 ]]; then
  echo "The first run did not complete; the log follows." >&2
  cat "$logdir"/Norvo9Service_*.log >&2 || true
  exit 1
fi
echo "The service stopped after its first run."

echo
echo "=== what the run did (from the log in $logdir)"
grep -hE "feeds found|bytes written out to|Transmitting|Zip file size after closing|last run set to|Run completed" \
  "$logdir"/Norvo9Service_*.log | sed -E 's/^.*\| //' | head -40

echo
echo "=== batch files in $program/Batch"
ls -l "$program/Batch"
for f in "$program/Batch"/*; do
  echo
  case "$f" in
    *.zip)
      echo "--- $(basename "$f"): a zip archive holding"
      python3 - "$f" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        print(f"    {info.filename:40} {info.file_size:8} bytes ({info.compress_size} compressed)")
EOF
      ;;
    *)
      echo "--- $(basename "$f") begins with:"
      head -c 400 "$f" | tr -d '\r'
      echo
      ;;
  esac
done

echo
echo "=== the configuration after the run ($program/NorvoConnector.xml)"
grep -E 'description=|runimmediate=|lastrun=' "$program/NorvoConnector.xml"
