"""What the generators of the spatial-reference support files share."""
import os
import subprocess


def find_proj_db():
    """Path of PROJ's proj.db, as projinfo reports its search paths."""
    try:
        out = subprocess.run(['projinfo', '--searchpaths'], check=True,
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            path = os.path.join(line.strip(), 'proj.db')
            if os.path.exists(path):
                return path
    except (OSError, subprocess.CalledProcessError):
        pass
    return '/usr/share/proj/proj.db'
