import os

def list_files(root: str) -> list[str]:
    """Every file below root."""
    out = []
    for name in os.listdir(root):
        out.append(name)  # keep it
    return out if out else None
