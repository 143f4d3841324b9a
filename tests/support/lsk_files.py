"""Leap-second kernels derived from the published ones."""


def shifted_lsk(shared_data, directory):
    """naif0012 with another DELTET/K and one more leap second (38 s from 2018):
    every conversion differs from naif0012's, and a record mixing the two kernels'
    constants and tables would differ from both."""
    text = (shared_data / "lsk" / "naif0012.tls").read_text()
    text = text.replace("DELTET/K               =    1.657D-3", "DELTET/K               =    1.757D-3")
    text = text.replace("37,   @2017-JAN-1 )", "37,   @2017-JAN-1\n                           38,   @2018-JAN-1 )")
    path = directory / "shifted.tls"
    path.write_text(text)
    return str(path)
