# Sourced by scripts/smoke-x86. A small Debian guest for qemu-system-x86_64
# whose kernel runs 32-bit programs, with i386 Wine, Xvfb and python3. It is
# built once from the machine's own Debian mirror into the dependency cache
# and reused afterwards:
#
#   <vm>/rootfs/        the guest's files (debootstrap + apt in a chroot)
#   <vm>/vmlinuz, initrd  its kernel, started directly by qemu
#   <vm>/base.raw       ext4 image of rootfs holding a ready 32-bit Wine prefix
#
# Each smoke boots a throw-away qcow2 overlay on base.raw, so a run that is cut
# short never damages the image. The guest's own init is /smoke/init.sh: it
# mounts the host folder shared over 9p, runs its run.sh with the output in
# guest.log there, and powers the machine off.
#
#   x86vm_ensure <vm> <share>      builds what is missing (needs root)
#   x86vm_boot <vm> <share> <seconds> <serial log> [overlay]
#                                  boots once; 0 when the guest powered off
#   x86vm_stop                     stops a running qemu by its id and undoes
#                                  the mounts of an interrupted chroot

X86VM_SUITE=${X86VM_SUITE:-bookworm}
# Changing the package list or the init script rebuilds the guest.
X86VM_RECIPE=3
X86VM_PACKAGES="linux-image-amd64 kmod procps wine wine32 fonts-wine libxrender1:i386 libxrandr2:i386
 libxi6:i386 libxcursor1:i386 libxfixes3:i386 libxext6:i386 xvfb xauth x11-apps xdotool python3 iproute2"
_x86vm_qemu_pid=
_x86vm_chroot=

_x86vm_say() { printf '[smoke-x86] %s\n' "$*"; }

# Keeps the archive's host names out of every log: the build's output goes
# through this filter.
_x86vm_redactor() {
  local hosts
  hosts=$(python3 "$X86VM_LIB/deb_src.py" --type deb 2>/dev/null | awk '/^URIs:/{for(i=2;i<=NF;i++)print $i}' |
    cut -d/ -f3 | sort -u)
  X86VM_REDACT=
  for h in $hosts; do X86VM_REDACT="${X86VM_REDACT}s#${h//./\\.}#<mirror>#g;"; done
  [ -n "$X86VM_REDACT" ] || X86VM_REDACT=p
}
_x86vm_redact() { sed -u "$X86VM_REDACT"; }

# The host's /proc, /sys and /dev as the chroot sees them; never removed with
# the tree (rm would reach the host's device nodes through the bind mount).
_x86vm_unmount_chroot() {
  local m
  for m in dev sys proc; do
    if mountpoint -q "$1/$m" 2>/dev/null; then umount "$1/$m" || umount -l "$1/$m"; fi
  done
}

_x86vm_build_rootfs() {
  local vm=$1 r=$1/rootfs log=$1/build.log mirror
  _x86vm_unmount_chroot "$r"
  rm -rf --one-file-system "$r" "$vm/rootfs.done"
  mirror=$(python3 "$X86VM_LIB/deb_src.py" --mirror --codename "$X86VM_SUITE") || return 1
  _x86vm_say "building the guest's files with debootstrap (several minutes; log $log)"
  : >"$log"
  if ! debootstrap --variant=minbase --arch=amd64 "$X86VM_SUITE" "$r" "$mirror" 2>&1 | _x86vm_redact >>"$log"; then
    _x86vm_say "debootstrap failed; last lines of $log:"; tail -5 "$log" >&2; return 1
  fi
  # The guest installs from the same entries as this machine; keys named by
  # path come along when the guest lacks them.
  python3 "$X86VM_LIB/deb_src.py" --type deb --codename "$X86VM_SUITE" >"$r/etc/apt/sources.list.d/host.sources" || return 1
  : >"$r/etc/apt/sources.list"
  local key
  for key in $(awk '/^Signed-By: \//{print $2}' "$r/etc/apt/sources.list.d/host.sources"); do
    [ -f "$r$key" ] || install -D -m644 "$key" "$r$key"
  done
  cp /etc/resolv.conf "$r/etc/resolv.conf"
  printf '#!/bin/sh\nexit 101\n' >"$r/usr/sbin/policy-rc.d"; chmod +x "$r/usr/sbin/policy-rc.d"
  # A small initrd: the disk and its file system only (9p loads from the disk).
  mkdir -p "$r/etc/initramfs-tools/conf.d"
  echo MODULES=list >"$r/etc/initramfs-tools/conf.d/smoke.conf"
  printf 'virtio_pci\nvirtio_blk\next4\ncrc32c_generic\n' >"$r/etc/initramfs-tools/modules"
  _x86vm_chroot=$r
  mount -t proc proc "$r/proc" && mount -t sysfs sys "$r/sys" && mount --bind /dev "$r/dev" || return 1
  local rc=0
  # shellcheck disable=SC2086
  chroot "$r" /bin/sh -ec "export DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin
    dpkg --add-architecture i386; apt-get update -q
    apt-get install -y -q --no-install-recommends $(echo $X86VM_PACKAGES); apt-get clean" 2>&1 |
    _x86vm_redact >>"$log" || rc=1
  _x86vm_unmount_chroot "$r"
  mountpoint -q "$r/dev" && rc=1
  _x86vm_chroot=
  if [ $rc -ne 0 ] || ! ls "$r"/boot/vmlinuz-* >/dev/null 2>&1; then
    _x86vm_say "installing the guest's packages failed; last lines of $log:"; tail -5 "$log" >&2; return 1
  fi
  # Nothing in the image names the archive: no sources, lists or logs of it.
  rm -rf "$r"/etc/apt/sources.list.d/host.sources "$r"/var/lib/apt/lists/* "$r"/var/cache/apt/*.bin \
    "$r/usr/sbin/policy-rc.d" "$r/etc/resolv.conf" "$r"/var/log/apt/*
  sed -i "$X86VM_REDACT" "$r/var/log/bootstrap.log" 2>/dev/null || true
  # Kernel and initrd of this very tree (a later build may get a newer kernel).
  cp "$(ls "$r"/boot/vmlinuz-* | sort -V | tail -1)" "$vm/vmlinuz"
  cp "$(ls "$r"/boot/initrd.img-* | sort -V | tail -1)" "$vm/initrd"

}

_x86vm_install_init() {
  local r=$1/rootfs
  mkdir -p "$r/smoke"
  cat >"$r/smoke/init.sh" <<'EOF'
#!/bin/sh
# PID 1 of the smoke guest: no services, just the script of the shared folder.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root LANG=C.UTF-8
mountpoint -q /proc || mount -t proc proc /proc
mountpoint -q /sys || mount -t sysfs sys /sys
mountpoint -q /dev || mount -t devtmpfs dev /dev
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts; mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp; mount -t tmpfs tmpfs /run
mount -o remount,rw /
ip link set lo up
modprobe 9pnet_virtio; modprobe 9p; mkdir -p /mnt/share
if mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share /mnt/share && [ -f /mnt/share/run.sh ]; then
  sh /mnt/share/run.sh 2>&1 | tee /mnt/share/guest.log >/dev/console
else
  echo "smoke guest: no shared folder or no run.sh in it" >/dev/console
fi
sync; umount /mnt/share; mount -o remount,ro /; sync
echo o >/proc/sysrq-trigger
sleep 30
EOF
  chmod 755 "$r/smoke/init.sh"
}

x86vm_boot() {
  local vm=$1 share=$2 seconds=$3 log=$4 disk=${5:-$1/base.raw} fmt=raw rc=0
  case $disk in *.qcow2) fmt=qcow2 ;; esac
  local accel=(-accel tcg,thread=multi)
  # Software emulation unless asked otherwise: a /dev/kvm that opens is no
  # proof of working hardware virtualisation (nested, it can hang the guest's
  # first instructions). The CPU model leaves out SMAP: under emulation it
  # makes every 32-bit Wine process die on its first iret.
  if [ "${TALVO_SMOKE_KVM:-0}" = 1 ]; then accel=(-accel kvm "${accel[@]}"); fi
  timeout --kill-after=20 "$seconds" qemu-system-x86_64 -machine q35 "${accel[@]}" -cpu max,-smap \
    -smp 2 -m 2048 -nographic -no-reboot -nic none \
    -kernel "$vm/vmlinuz" -initrd "$vm/initrd" \
    -append "root=/dev/vda rw console=ttyS0 init=/smoke/init.sh panic=1 quiet" \
    -drive "file=$disk,format=$fmt,if=virtio,cache=unsafe" \
    -virtfs "local,path=$share,mount_tag=share,security_model=none,id=share" </dev/null >"$log" 2>&1 &
  _x86vm_qemu_pid=$!
  wait "$_x86vm_qemu_pid" || rc=$?
  _x86vm_qemu_pid=
  if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    _x86vm_say "the guest did not power off within ${seconds} s; serial log $log"
  fi
  return $rc
}

x86vm_stop() {
  [ -z "$_x86vm_chroot" ] || _x86vm_unmount_chroot "$_x86vm_chroot"
  _x86vm_chroot=
  if [ -n "$_x86vm_qemu_pid" ] && kill -0 "$_x86vm_qemu_pid" 2>/dev/null; then
    # The timeout wrapper passes the signal on to qemu.
    kill "$_x86vm_qemu_pid" 2>/dev/null || true
    wait "$_x86vm_qemu_pid" 2>/dev/null || true
  fi
  _x86vm_qemu_pid=
}

# Makes base.raw from rootfs and boots it once to create the Wine prefix
# (its run.sh comes from the caller's share, in "prepare" mode).
_x86vm_build_image() {
  local vm=$1 share=$2
  rm -f "$vm/base.raw" "$vm/base.done"
  _x86vm_install_init "$vm"
  _x86vm_say "making the guest's disk image"
  mkfs.ext4 -q -F -L smoke-root -d "$vm/rootfs" "$vm/base.raw" 3G >/dev/null || return 1
  _x86vm_say "first boot: creating the guest's 32-bit Wine prefix (several minutes under emulation)"
  echo prepare >"$share/mode"
  local t0=$SECONDS
  if ! x86vm_boot "$vm" "$share" "${TALVO_SMOKE_PREPARE_TIMEOUT:-1800}" "$share/prepare-serial.log" ||
    ! grep -q '^prepare: ok' "$share/guest.log" 2>/dev/null; then
    _x86vm_say "preparing the guest failed; see $share/guest.log and $share/prepare-serial.log"
    rm -f "$vm/base.raw"
    return 1
  fi
  _x86vm_say "guest prepared in $((SECONDS - t0)) s"
  cp "$share/guest.log" "$share/prepare-guest.log"
  echo "$X86VM_RECIPE" >"$vm/base.done"
}

x86vm_ensure() {
  local vm=$1 share=$2
  mkdir -p "$vm"
  _x86vm_redactor
  if [ "$(cat "$vm/base.done" 2>/dev/null)" = "$X86VM_RECIPE" ] && [ -f "$vm/base.raw" ]; then
    return 0
  fi
  if [ "$(cat "$vm/rootfs.done" 2>/dev/null)" != "$X86VM_RECIPE" ] || [ ! -f "$vm/vmlinuz" ]; then
    local t0=$SECONDS
    _x86vm_build_rootfs "$vm" || return 1
    echo "$X86VM_RECIPE" >"$vm/rootfs.done"
    _x86vm_say "guest's files built in $((SECONDS - t0)) s"
  fi
  _x86vm_build_image "$vm" "$share"
}
